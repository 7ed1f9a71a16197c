/*
 * Checks the asset lookup first on a small table packed in the test itself, then on the table
 * embedded in the build, whose file names and script digests vary and so are matched by prefix
 * only. The last test pins the generated product and main window settings, so a change to them has
 * to be made here too.
 */
#include "context/asset_table.hpp"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include "context/app_context.hpp"

namespace lumivox::desktop {
namespace {

// `n` goes in as the room in `out` and comes back as the bytes written, to which the buffer is
// then cut.
std::vector<unsigned char> pack(const std::string& s) {
    std::vector<unsigned char> out(BrotliEncoderMaxCompressedSize(s.size()) + 16);
    std::size_t n = out.size();
    BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, s.size(),
                          reinterpret_cast<const uint8_t*>(s.data()), &n, out.data());
    out.resize(n);
    return out;
}

TEST(AssetTable, LookupFallsBackToThePage) {
    auto page = pack("<!doctype html><p>page</p>");
    auto about = pack("<p>about</p>");
    auto guide = pack("<p>guide</p>");
    auto js = pack("export {}");
    // Rows stay sorted by key, as in the embedded table, and point into the vectors above, which
    // must outlive them. The last number is the unpacked length: "<p>about</p>" is 12 bytes.
    const EmbeddedAsset table[] = {
        {"/about.html", about.data(), about.size(), 12},
        {"/assets/index-x.js", js.data(), js.size(), 9},
        {"/guide/index.html", guide.data(), guide.size(), 12},
        {"/index.html", page.data(), page.size(), 26},
    };
    struct Case {
        const char* path;
        const char* key;
        const char* mime;
    } cases[] = {
        {"/", "/index.html", "text/html; charset=utf-8"},
        {"/assets/index-x.js?v=1", "/assets/index-x.js", "text/javascript; charset=utf-8"},
        {"/about", "/about.html", "text/html; charset=utf-8"},
        {"/guide", "/guide/index.html", "text/html; charset=utf-8"},
        {"/guide/", "/guide/index.html", "text/html; charset=utf-8"},
        {"/no/such/file.png", "/index.html", "text/html; charset=utf-8"},
        {"index.html", "/index.html", "text/html; charset=utf-8"},
    };
    for (const auto& c : cases) {
        auto found = lookup_asset(table, c.path);
        // Ends the test on a miss, before the empty optional would be dereferenced below.
        ASSERT_TRUE(found) << c.path;
        EXPECT_EQ(found->key, c.key) << c.path;
        EXPECT_EQ(found->mime, c.mime) << c.path;
    }
    // The table holds only packed bytes, so equal text shows that the lookup decompresses.
    EXPECT_EQ(lookup_asset(table, "/about")->body, "<p>about</p>");
}

TEST(AssetTable, TheBuiltPageIsEmbedded) {
    auto page = lookup_asset("/");
    ASSERT_TRUE(page);
    EXPECT_NE(page->body.find("<div id=\"root\"></div>"), std::string::npos);
    EXPECT_NE(page->body.find("./assets/"), std::string::npos);
    bool has_module = false;
    for (const auto& a : embedded_assets()) {
        std::string key = a.key;
        // `rfind` from position 0 can match only at the start, which makes it a prefix test.
        if (key.rfind("/assets/index-", 0) == 0 && key.size() > 3 && key.substr(key.size() - 3) == ".js") {
            has_module = true;
            EXPECT_EQ(lookup_asset(key)->mime, "text/javascript; charset=utf-8");
        }
    }
    EXPECT_TRUE(has_module);
    auto policy = content_security_policy();
    // Position 0 means the policy starts with this text; a digest must follow, whatever its value.
    EXPECT_EQ(policy.rfind("default-src 'self'; script-src 'self' 'sha256-", 0), 0u) << policy;
}

TEST(AppContext, Configuration) {
    auto c = generated_app_context();
    EXPECT_EQ(c.product_name, "Lumivox");
    EXPECT_EQ(c.version, "1.0.9");
    EXPECT_EQ(c.identifier, "com.vorozarediz.lumivox.desktop");
    EXPECT_EQ(c.main_window.label, "main");
    // Without a leading "/", a form the lookup cases above also cover.
    EXPECT_EQ(c.main_window.page, "index.html");
    EXPECT_EQ(c.main_window.width, 1440);
    EXPECT_EQ(c.main_window.height, 900);
    EXPECT_EQ(c.main_window.min_width, 1024);
    EXPECT_EQ(c.main_window.min_height, 700);
}

}  // namespace
}  // namespace lumivox::desktop
