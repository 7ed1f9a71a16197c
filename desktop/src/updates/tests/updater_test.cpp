/*
 * Runs the update commands end to end against a local HTTPS server that hands out manifests signed
 * with a key made for the run. UpdateServer holds the published files, Signer signs them, Env
 * points the updater's settings at both through environment variables, and App calls commands by
 * name the way the page does. Within a test the server and signer come first, then Env, so the
 * variables are unset before the server goes away. A last test looks for a real child process that
 * maps a plug-in file.
 */
#include "updates/updater.hpp"

#include <gtest/gtest.h>
#include <httplib.h>
#include <sodium.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <stdexcept>
#include <thread>

#include "bridge/listen_thread.hpp"
#include "commands/testing/fake_shell.hpp"
#include "updates/minisign.hpp"

namespace lumivox::desktop {
namespace {

using testing::call_command;
using testing::FakeShell;

// The encoded length from libsodium counts the closing NUL, so the string is cut back to the text
// before it is returned.
std::string b64(const std::string& s) {
    std::string out(sodium_base64_ENCODED_LEN(s.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(s.data()), s.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    out.resize(std::strlen(out.c_str()));
    return out;
}

// A minisign key pair made for this run.
struct Signer {
    unsigned char pk[crypto_sign_PUBLICKEYBYTES], sk[crypto_sign_SECRETKEYBYTES];
    std::string id;
    // libsodium has to be started before keys or random bytes are made. The eight random bytes
    // tell this key from another one, so two Signers in one test are told apart before any
    // signature is computed.
    Signer() {
        if (sodium_init() < 0) throw std::runtime_error("libsodium cannot start");
        crypto_sign_keypair(pk, sk);
        id.resize(8);
        randombytes_buf(id.data(), 8);
    }
    // Builds the 42 bytes that verify_minisign expects: Ed, the 8 id bytes and the 32 key bytes,
    // as one base64 line.
    std::string public_key() const { return b64("Ed" + id + std::string(reinterpret_cast<const char*>(pk), sizeof pk)); }
    // Produces the four lines of a signature file in the prehashed kind, ED. The first signature
    // covers the hash of the message; the second covers the first signature's bytes followed by
    // the trusted comment without its label. Both must be laid out exactly as verify_minisign puts
    // them together again.
    std::string sign(const std::string& message) const {
        unsigned char hash[crypto_generichash_BYTES_MAX];
        crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                           nullptr, 0);
        unsigned char sig[crypto_sign_BYTES];
        crypto_sign_detached(sig, nullptr, hash, sizeof hash, sk);
        std::string sig_s(reinterpret_cast<char*>(sig), sizeof sig);
        std::string trusted = "timestamp:1";
        std::string global_msg = sig_s + trusted;
        unsigned char global[crypto_sign_BYTES];
        crypto_sign_detached(global, nullptr, reinterpret_cast<const unsigned char*>(global_msg.data()),
                             global_msg.size(), sk);
        return "untrusted comment: test\n" + b64("ED" + id + sig_s) + "\ntrusted comment: " + trusted + "\n" +
               b64(std::string(reinterpret_cast<char*>(global), sizeof global)) + "\n";
    }
};

// Hides the command's output and returns its status, which is 0 on success.
int run(const std::string& cmd) { return std::system((cmd + " >/dev/null 2>&1").c_str()); }

// A loopback HTTPS server with a certificate authority and a server key made at test time.
struct UpdateServer {
    std::string dir;
    std::unique_ptr<httplib::SSLServer> server;
    std::thread thread;
    int port = 0;
    std::map<std::string, std::string> files;
    std::mutex mutex;
    int requests = 0;

    // Makes a certificate authority, then a server certificate signed by it, then starts listening
    // on a free port. The authority's ca.pem is what Env hands to the updater, so the test goes
    // through real certificate checking.
    UpdateServer() {
        char tmpl[] = "/tmp/lumivox-update-test-XXXXXX";
        dir = mkdtemp(tmpl);
        std::string d = dir;
        EXPECT_EQ(run("openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=LumivoxTestCA -keyout " + d +
                      "/ca.key -out " + d + "/ca.pem"), 0);
        std::ofstream(d + "/ext.cnf") << "subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n";
        EXPECT_EQ(run("openssl req -newkey rsa:2048 -nodes -subj /CN=127.0.0.1 -keyout " + d + "/server.key -out " + d +
                      "/server.csr"), 0);
        EXPECT_EQ(run("openssl x509 -req -in " + d + "/server.csr -CA " + d + "/ca.pem -CAkey " + d +
                      "/ca.key -CAcreateserial -days 1 -extfile " + d + "/ext.cnf -out " + d + "/server.pem"), 0);
        server = std::make_unique<httplib::SSLServer>((d + "/server.pem").c_str(), (d + "/server.key").c_str());
        // The handler keeps a pointer to this object and runs on server threads, so files and
        // requests are touched under the mutex. Requests for unknown paths are counted too before
        // they get a 404.
        server->Get("/(.*)", [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(mutex);
            ++requests;
            auto it = files.find(req.path);
            if (it == files.end()) {
                res.status = 404;
                return;
            }
            res.set_content(it->second, "application/octet-stream");
        });
        port = server->bind_to_any_port("127.0.0.1");
        thread = listen_in_thread(*server);
    }
    // The listening thread ends only after stop, so the join has to follow it. The directory goes
    // last and takes the updater's cache inside it along.
    ~UpdateServer() {
        server->stop();
        thread.join();
        run("rm -rf '" + dir + "'");
    }
    std::string base() const { return "https://127.0.0.1:" + std::to_string(port) + "/desktop"; }
    // Publishes manifest, signature and package together under one lock. Size and checksum
    // normally come from the body; passing other values gives a manifest that is properly signed
    // but does not fit the file, which is how the size and checksum refusals are reached.
    void publish(const Signer& signer, const std::string& version, const std::string& file, const std::string& body,
                 std::optional<std::uint64_t> size = {}, std::optional<std::string> sha = {}) {
        nlohmann::json m = {{"version", version},
                            {"notes", "Better voices."},
                            {"platforms",
                             {{"linux-x86_64",
                               {{"file", file}, {"size", size.value_or(body.size())}, {"sha256", sha.value_or(sha256_hex(body))}}}}}};
        std::lock_guard lock(mutex);
        files["/desktop/latest-linux.json"] = m.dump();
        files["/desktop/latest-linux.json.minisig"] = signer.sign(m.dump());
        files["/desktop/" + file] = body;
    }
};

// The settings are process-wide environment variables, so only one Env may be alive at a time. The
// destructor unsets them and does not bring back values that were there before.
struct Env {
    std::string cache;
    Env(const UpdateServer& s, const Signer& signer) {
        cache = s.dir + "/cache";
        setenv("LUMIVOX_UPDATE_BASE_URL", s.base().c_str(), 1);
        setenv("LUMIVOX_UPDATE_PUBLIC_KEY", signer.public_key().c_str(), 1);
        setenv("LUMIVOX_UPDATE_CA_FILE", (s.dir + "/ca.pem").c_str(), 1);
        setenv("XDG_CACHE_HOME", cache.c_str(), 1);
    }
    ~Env() {
        for (const char* v : {"LUMIVOX_UPDATE_BASE_URL", "LUMIVOX_UPDATE_PUBLIC_KEY", "LUMIVOX_UPDATE_CA_FILE", "XDG_CACHE_HOME"})
            unsetenv(v);
    }
};

// Declaration order matters: the app is built from the shell, and the table from the app.
struct App {
    std::shared_ptr<FakeShell> shell = std::make_shared<FakeShell>();
    std::shared_ptr<AppHandle> app = std::make_shared<AppHandle>(shell);
    CommandTable table = build_command_table(*app);
    testing::CallResult call(const std::string& name, Json args) { return call_command(table, app, name, std::move(args)); }
};

TEST(Updates, VersionsAreCheckedBeforeAnyNetworkAccess) {
    UpdateServer server;
    Signer signer;
    Env env(server, signer);
    App a;
    // Too few parts, too many, a letter in front, a suffix, an empty middle part and no text at
    // all are each refused. The request count of 0 below shows that the refusal came before the
    // manifest was asked for.
    for (const char* v : {"2.4", "2.4.0.1", "v2.4.0", "2.4.0-beta", "2..0", ""}) {
        auto r = a.call("download_update_package", {{"version", v}});
        EXPECT_EQ(r.text, std::string("refusing to download for version '") + v + "'");
    }
    EXPECT_EQ(server.requests, 0);
    // Leading zeros are allowed and carry no weight, and parts compare as numbers: 1.0.9 is below
    // 1.0.10 although 9 sorts after 1 as text.
    EXPECT_TRUE(is_update_version("10.0.07"));
    EXPECT_GT(compare_versions("10.0.07", "2.4.0"), 0);
    EXPECT_EQ(compare_versions("1.0.9", "01.0.9"), 0);
    EXPECT_LT(compare_versions("1.0.9", "1.0.10"), 0);
}

TEST(Updates, VerifiedDownloadWithProgressAndLaunchOfThatFileOnly) {
    UpdateServer server;
    Signer signer;
    Env env(server, signer);
    std::string body(2621440, 'u');  // 2.5 MiB
    server.publish(signer, "2.4.0", "Lumivox-2.4.0-amd64.deb", body);
    App a;
    auto r = a.call("download_update_package", {{"version", "2.4.0"}});
    ASSERT_TRUE(r.ok) << r.text;
    std::string path = env.cache + "/com.vorozarediz.lumivox.desktop/update/Lumivox-2.4.0-amd64.deb";
    EXPECT_EQ(r.text, "{\"path\":\"" + path + "\",\"bytes\":2621440}");
    struct stat st {};
    ASSERT_EQ(stat((env.cache + "/com.vorozarediz.lumivox.desktop/update").c_str(), &st), 0);
    // Only the owner may enter the download directory.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    auto events = a.shell->take_events();
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events.back().name, "update-download-progress");
    EXPECT_EQ(events.back().payload, "[2621440,2621440]");
    // Progress is reported once at least 1 MiB has come in since the last report. For 2.5 MiB that
    // gives one event between 1 and 2 MiB, one between 2 and 3, and a closing one with the full
    // size, which the loop leaves out.
    for (std::size_t i = 0; i + 1 < events.size(); ++i) {
        auto got = Json::parse(events[i].payload)[0].get<std::uint64_t>();
        EXPECT_GE(got, (i + 1) * 1048576u);
        EXPECT_LT(got, (i + 2) * 1048576u);
    }

    // This file exists and can be read, so the refusal comes from the path not being the recorded
    // one. Nothing may reach the shell's open call.
    auto other = a.call("launch_update_package", {{"path", server.dir + "/ca.pem"}});
    EXPECT_EQ(other.text, "this is not the update that was downloaded and checked");
    EXPECT_TRUE(a.shell->opened.empty());
    auto launched = a.call("launch_update_package", {{"path", path}});
    EXPECT_TRUE(launched.ok) << launched.text;
    ASSERT_EQ(a.shell->opened.size(), 1u);
    EXPECT_EQ(a.shell->opened[0], "file://" + path);

    // One added byte changes the hash, so the recorded path alone is not enough. Once the file is
    // deleted the answer changes to the missing-file text, as the file is opened before the record
    // is compared.
    std::ofstream(path, std::ios::app) << "x";
    EXPECT_EQ(a.call("launch_update_package", {{"path", path}}).text, "the downloaded update changed since it was checked");
    unlink(path.c_str());
    EXPECT_EQ(a.call("launch_update_package", {{"path", path}}).text, "the downloaded installer is no longer there");
    EXPECT_EQ(a.shell->opened.size(), 1u);
}

TEST(Updates, RefusedManifestsAndDownloads) {
    UpdateServer server;
    Signer signer, stranger;
    Env env(server, signer);
    App a;
    // The record of a verified update lives in a process-wide slot, so one left by an earlier test
    // would make the checks for an empty slot below fail.
    forget_verified_update();
    struct Case {
        const char* name;
        std::function<void()> publish;
        std::string version;
        std::string text;
    } cases[] = {
        {"signed with another key", [&] { server.publish(stranger, "2.4.0", "u.deb", "abc"); }, "2.4.0",
         "the update manifest is not signed by us: the signature was made with another key"},
        {"another version offered", [&] { server.publish(signer, "2.5.0", "u.deb", "abc"); }, "2.4.0",
         "the update manifest offers version '2.5.0', not '2.4.0'"},
        {"not newer", [&] { server.publish(signer, "1.0.9", "u.deb", "abc"); }, "1.0.9",
         "version 1.0.9 is not newer than this version (1.0.9)"},
        {"checksum differs", [&] { server.publish(signer, "2.4.0", "u.deb", "abc", {}, sha256_hex("abd")); }, "2.4.0",
         "the downloaded update does not match the signed manifest's checksum"},
        {"longer than signed", [&] { server.publish(signer, "2.4.0", "u.deb", "abcdef", 3); }, "2.4.0",
         "the update download is larger than the signed manifest says"},
        {"empty", [&] { server.publish(signer, "2.4.0", "u.deb", "", 0); }, "2.4.0", "the update download was empty"},
        {"unsafe file name", [&] { server.publish(signer, "2.4.0", "../evil.sh", "abc"); }, "2.4.0",
         "the update manifest names an unsafe file name"},
    };
    // Each case replaces the published manifest and asks again with the same App. The exact text
    // matters, because it shows which check refused; a later check failing by chance would give
    // another message.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.publish();
        auto r = a.call("download_update_package", {{"version", c.version}});
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.text, c.text);
        EXPECT_FALSE(verified_update().has_value());
    }
    // Nothing unverified is left under the final name.
    EXPECT_NE(access((env.cache + "/com.vorozarediz.lumivox.desktop/update/u.deb").c_str(), F_OK), 0);
    // Overrides the address that Env set, and Env still unsets it at the end. The scheme is
    // refused before any transfer is started.
    setenv("LUMIVOX_UPDATE_BASE_URL", ("http://127.0.0.1:" + std::to_string(server.port) + "/desktop").c_str(), 1);
    EXPECT_EQ(a.call("download_update_package", {{"version", "2.4.0"}}).text,
              "the update address must be an https address");
}

// The page offers updates only where they can work: with the maker's key, from the build or the
// environment; without one the check refuses before any network access.
TEST(Updates, OfferedOnlyWithAnUpdateKey) {
    App a;
    // The expected answers depend on whether this build has a key compiled in, so the test holds
    // for both kinds of build. It relies on the key variable not being set when it starts.
    const bool built_in = std::string(LUMIVOX_UPDATE_PUBLIC_KEY_DEFAULT).size() > 0;
    EXPECT_EQ(a.call("updater_enabled", Json::object()).text, built_in ? "true" : "false");
    if (!built_in)
        EXPECT_EQ(a.call("updater_check", Json::object()).text, "no update key is configured in this build, so updates are off");
    UpdateServer server;
    Signer signer;
    Env env(server, signer);
    // The same App answers differently once Env has set the key, so the settings must be read on
    // each call and not when the table is built.
    EXPECT_EQ(a.call("updater_enabled", Json::object()).text, "true");
}

TEST(Updates, CheckAnswersTheNewerVersionOrNull) {
    UpdateServer server;
    Signer signer;
    Env env(server, signer);
    App a;
    server.publish(signer, "2.4.0", "u.deb", "abc");
    EXPECT_EQ(a.call("updater_check", Json::object()).text, R"({"version":"2.4.0","notes":"Better voices."})");
    // An older or equal version is no error for a check: the answer is null. Asking to download it
    // is refused, as the test above shows.
    server.publish(signer, "1.0.9", "u.deb", "abc");
    EXPECT_EQ(a.call("updater_check", Json::object()).text, "null");
    {
        std::lock_guard lock(server.mutex);
        // This manifest is correctly signed and names a newer version but only lists another
        // platform, so the answer must come from the platform lookup.
        nlohmann::json m = {{"version", "2.4.0"}, {"platforms", {{"windows-x86_64", {}}}}};
        server.files["/desktop/latest-linux.json"] = m.dump();
        server.files["/desktop/latest-linux.json.minisig"] = signer.sign(m.dump());
    }
    EXPECT_EQ(a.call("updater_check", Json::object()).text, "the update manifest has no entry for the platform linux-x86_64");
}

TEST(PluginsInUse, FindsProcessesThatMapThePluginFile) {
    char tmpl[] = "/tmp/lumivox-vst3-XXXXXX";
    std::string dir = mkdtemp(tmpl);
    EXPECT_TRUE(find_plugin_holders({}).empty());
    std::string contents = dir + "/Lumivox.vst3/Contents/x86_64-linux";
    run("mkdir -p " + contents);
    // The file must not be empty, as Python cannot map an empty file. The temporary stream closes
    // it before the child starts.
    std::ofstream(contents + "/Lumivox.so") << std::string(8192, 'p');
    // This directory is searched before the usual ones, so the test's file is the first result
    // even where the plug-in is installed.
    setenv("LUMIVOX_VST3_DIR", dir.c_str(), 1);
    auto files = installed_plugin_files();
    ASSERT_FALSE(files.empty());
    EXPECT_EQ(files[0], contents + "/Lumivox.so");
    pid_t child = fork();
    // The child turns into python3, which keeps the file mapped while it sleeps. _exit is reached
    // only if python3 could not be started, and leaves without running the test program's exit
    // handlers in the child.
    if (child == 0) {
        std::string script = "import mmap,sys,time\nf=open(sys.argv[1],'rb')\nm=mmap.mmap(f.fileno(),0,access=mmap.ACCESS_READ)\nprint('mapped',flush=True)\ntime.sleep(30)\n";
        execlp("python3", "python3", "-c", script.c_str(), files[0].c_str(), nullptr);
        _exit(127);
    }
    // Up to 20 s, well inside the 30 s the holder lives: a busy machine starts python3 slowly.
    std::vector<PluginInUse> holders;
    for (int i = 0; i < 400 && holders.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        holders = find_plugin_holders(files);
    }
    // The child is ended and reaped before the assertions, so a failing one does not leave it
    // behind, and the plugins_in_use call below finds no holder.
    kill(child, SIGTERM);
    waitpid(child, nullptr, 0);
    ASSERT_EQ(holders.size(), 1u);
    EXPECT_EQ(holders[0].pid, static_cast<std::uint32_t>(child));
    EXPECT_EQ(holders[0].process, "python3");
    EXPECT_EQ(holders[0].app, std::optional<std::string>("python3"));
    App a;
    EXPECT_EQ(a.call("plugins_in_use", Json::object()).text, "[]");
    unsetenv("LUMIVOX_VST3_DIR");
    run("rm -rf '" + dir + "'");
}

}  // namespace
}  // namespace lumivox::desktop
