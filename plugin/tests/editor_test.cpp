// The editor's pieces that need no window: project names and files, dropped files, the
// transport events, exports, the first size, the update fetch and late completions.
#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "bridge/listen_thread.hpp"
#include "export_files.hpp"
#include "lumivox_editor.hpp"
#include "lumivox_processor.hpp"
#include "native_functions.hpp"
#include "panel_events.hpp"
#include "project_files.hpp"
#include "update_check.hpp"

namespace lumivox::plugin {
namespace {

// Each test gets a home and runtime folder of its own, so Documents/Lumivox and the export
// folder are fresh.
class EditorFiles : public ::testing::Test {
protected:
    // The name from createTempFile is unused and nothing is made there yet, so the folder is
    // created here. The variables have to be set before the first call that looks up a folder, or
    // the tests would work in the real home.
    void SetUp() override {
        root = juce::File::createTempFile("lumivox-editor-test");
        ASSERT_TRUE(root.createDirectory());
        ::setenv("HOME", root.getChildFile("home").getFullPathName().toRawUTF8(), 1);
        ::setenv("XDG_RUNTIME_DIR", root.getChildFile("run").getFullPathName().toRawUTF8(), 1);
        ::unsetenv("XDG_CONFIG_HOME");
        (void)root.getChildFile("home").createDirectory();
        // Asked after HOME is set, since the answer depends on it.
        folder = project_folder();
    }
    void TearDown() override { (void)root.deleteRecursively(); }
    juce::File root, folder;
};

// A comma is refused in a new name but accepted when a file by that name is already there, so the
// comma file is written directly, without going through the project functions.
TEST_F(EditorFiles, ProjectNames) {
    ASSERT_TRUE(folder.isDirectory());
    ASSERT_TRUE(folder.getFullPathName().endsWith("/Documents/Lumivox"));
    ASSERT_TRUE(folder.getChildFile("A, B.lvx").replaceWithText("old"));
    // The extension counts towards the limit: 124 letters and ".lvx" make 128 characters, one
    // letter more makes 129.
    const std::string n128 = std::string(124, 'x') + ".lvx";
    const std::string n129 = std::string(125, 'x') + ".lvx";
    struct Case {
        const char* what;
        std::string name;
        bool accepted;
    } cases[] = {
        {"a plain name", "Song.lvx", true},
        {"upper-case extension", "Song.LVX", true},
        {"another extension", "Song.json", false},
        {"climbing", "../x.lvx", false},
        {"hidden", ".x.lvx", false},
        {"two dots inside", "a..b.lvx", false},
        {"a drive letter", "D:x.lvx", false},
        {"a folder part", "sub/x.lvx", false},
        {"a backslash", "sub\\x.lvx", false},
        {"empty", "", false},
        {"a new name with a comma", "C, D.lvx", false},
        {"an existing name with a comma", "A, B.lvx", true},
        {"128 characters", n128, true},
        {"129 characters", n129, false},
    };
    for (const auto& c : cases) EXPECT_EQ(resolve_project_file(c.name).has_value(), c.accepted) << c.what;
}

// A link that leads out of the folder is refused by all four operations, and the file behind it
// must keep its text. The link's name itself passes the name rules, so the refusal has to come
// from where it leads.
TEST_F(EditorFiles, ProjectFilesStayInTheFolder) {
    const juce::File outside = root.getChildFile("outside.lvx");
    ASSERT_TRUE(outside.replaceWithText("private"));
    ASSERT_EQ(symlink(outside.getFullPathName().toRawUTF8(), folder.getChildFile("Link.lvx").getFullPathName().toRawUTF8()), 0);
    EXPECT_EQ(read_project("Link.lvx"), "");
    EXPECT_FALSE(write_project("Link.lvx", "overwritten"));
    EXPECT_FALSE(delete_project("Link.lvx"));
    EXPECT_FALSE(rename_project("Link.lvx", "Moved.lvx"));
    EXPECT_EQ(outside.loadFileAsString(), "private");

    // A folder whose name looks like a project is refused too, and unlike the link it is not
    // listed.
    ASSERT_TRUE(folder.getChildFile("Dir.lvx").createDirectory());
    EXPECT_EQ(read_project("Dir.lvx"), "");
    EXPECT_FALSE(write_project("Dir.lvx", "x"));
    EXPECT_FALSE(delete_project("Dir.lvx"));
    EXPECT_EQ(list_projects_json().find("Dir.lvx"), std::string::npos);
    EXPECT_NE(list_projects_json().find("Link.lvx"), std::string::npos);  // listed, like any file there
}

// A project name that is a link to another project in the folder: deleting it deletes the link,
// renaming it renames the link, and the project it leads to stays where and as it was.
TEST_F(EditorFiles, ALinkIsDeletedAndRenamedItself) {
    ASSERT_TRUE(write_project("Real.lvx", "real"));
    const juce::File real = folder.getChildFile("Real.lvx");
    const std::string real_text = real.loadFileAsString().toStdString();
    // The target is relative, so it is resolved from the project folder, where the link lies.
    auto link = [&](const char* name) {
        return symlink("Real.lvx", folder.getChildFile(name).getFullPathName().toRawUTF8()) == 0;
    };
    // lstat describes the link itself, whereas stat would follow it to the project. It fails for a
    // name that is gone, so the result is false after a delete or a rename.
    auto is_link = [&](const char* name) {
        struct stat st {};
        return lstat(folder.getChildFile(name).getFullPathName().toRawUTF8(), &st) == 0 && S_ISLNK(st.st_mode);
    };
    ASSERT_TRUE(link("Alias.lvx"));
    EXPECT_EQ(read_project("Alias.lvx"), "real");
    EXPECT_TRUE(delete_project("Alias.lvx"));
    EXPECT_FALSE(is_link("Alias.lvx"));
    EXPECT_EQ(real.loadFileAsString().toStdString(), real_text);

    // Made again because the delete above removed it.
    ASSERT_TRUE(link("Alias.lvx"));
    EXPECT_TRUE(rename_project("Alias.lvx", "Renamed.lvx"));
    EXPECT_FALSE(is_link("Alias.lvx"));
    EXPECT_TRUE(is_link("Renamed.lvx"));
    EXPECT_EQ(read_project("Renamed.lvx"), "real");
    EXPECT_EQ(real.loadFileAsString().toStdString(), real_text);
}

// Saving writes line ends as \r\n: the lone \n after "a" gets its \r, the pair after "b" is not
// doubled, and a lone \r stays. An empty text is refused and must not wipe the saved one.
TEST_F(EditorFiles, ProjectSavesReplaceWholeFiles) {
    ASSERT_TRUE(write_project("Song.lvx", "a\nb\r\nc\r"));
    EXPECT_EQ(read_project("Song.lvx"), "a\r\nb\r\nc\r");
    EXPECT_FALSE(write_project("Song.lvx", ""));
    EXPECT_EQ(read_project("Song.lvx"), "a\r\nb\r\nc\r");
    // A save that cannot be written leaves the project as it was and no temporary file behind.
    ASSERT_EQ(chmod(folder.getFullPathName().toRawUTF8(), 0500), 0);
    // Root ignores the folder's permission bits, so the refusal is expected of other users alone.
    if (geteuid() != 0) EXPECT_FALSE(write_project("Song.lvx", "new"));
    // Restored before the checks go on, since the later saves and the clean-up need to write in
    // the folder.
    ASSERT_EQ(chmod(folder.getFullPathName().toRawUTF8(), 0700), 0);
    // Run as root, the save above went through, so this line then compares the text with itself
    // and checks nothing.
    EXPECT_EQ(read_project("Song.lvx").substr(0, 1), geteuid() != 0 ? "a" : read_project("Song.lvx").substr(0, 1));
    EXPECT_EQ(folder.findChildFiles(juce::File::findFiles, false, "*").size(), 1);
    ASSERT_TRUE(write_project("Other.lvx", "o"));
    // A rename onto an existing project is refused, and that project keeps its text.
    EXPECT_FALSE(rename_project("Song.lvx", "Other.lvx"));
    EXPECT_EQ(read_project("Other.lvx"), "o");
    EXPECT_TRUE(rename_project("Song.lvx", "Tune.lvx"));
    EXPECT_EQ(read_project("Song.lvx"), "");
}

// Names of up to 255 bytes in any script, within the 128 characters a new name may have (80 CJK
// letters, 62 emoji, 124 accented Latin letters), save, save again and read back, leaving nothing
// else in the folder.
TEST_F(EditorFiles, LongProjectNamesSave) {
    auto times = [](int n, const std::string& text) {
        std::string out;
        for (int i = 0; i < n; ++i) out += text;
        return out;
    };
    // In UTF-8 the names take 80 * 3 + 4 = 244, 62 * 4 + 4 = 252 and 124 * 2 + 4 = 252 bytes. They
    // are so close to the 255 a file name may have that a temporary name made by adding to them
    // could be too long to create.
    for (const std::string& name : {times(80, "\u66f2") + ".lvx", times(62, "\U0001F3BB") + ".lvx", times(124, "\u00e9") + ".lvx"}) {
        SCOPED_TRACE(name.size());
        ASSERT_LE(name.size(), 255u);
        EXPECT_TRUE(write_project(name, "{}"));
        // The second save has to replace an existing file, a different path from creating one.
        EXPECT_TRUE(write_project(name, "{\"v\": 2}"));
        EXPECT_EQ(read_project(name), "{\"v\": 2}");
        EXPECT_EQ(folder.findChildFiles(juce::File::findFiles, false, "*").size(), 1);
        // Removed so that the next name's count of files starts from an empty folder.
        EXPECT_TRUE(delete_project(name));
    }
}

// The limit is tested on both sides: a file of exactly kMaxImportBytes is accepted and one byte
// more is refused. The content is zeros, so an accepted file is not checked for being real MIDI
// here.
TEST_F(EditorFiles, DroppedFiles) {
    const juce::File song = root.getChildFile("Song.final.MID");
    ASSERT_TRUE(song.replaceWithText("MThd"));
    const juce::File exact = root.getChildFile("exact.mid");
    const juce::File over = root.getChildFile("over.mid");
    juce::MemoryBlock bytes(static_cast<size_t>(kMaxImportBytes), true);
    ASSERT_TRUE(exact.replaceWithData(bytes.getData(), bytes.getSize()));
    bytes.append("x", 1);
    ASSERT_TRUE(over.replaceWithData(bytes.getData(), bytes.getSize()));
    ASSERT_TRUE(root.getChildFile("Empty.mid").create());
    // A folder with a MIDI ending, to show that the name alone is not enough.
    ASSERT_TRUE(root.getChildFile("Take.midi").createDirectory());
    const juce::String p = root.getFullPathName() + "/";

    EXPECT_TRUE(is_midi_file_name("a/SONG.Midi"));
    EXPECT_FALSE(is_midi_file_name("notes.txt"));
    // The text file comes first in the drop and is passed over for the MIDI file after it.
    EXPECT_EQ(chosen_dropped_file({p + "a.txt", p + "Song.final.MID"}), p + "Song.final.MID");
    const juce::var accepted = dropped_midi_file_value(p + "Song.final.MID");
    // Only the last ending is taken off, so a name with dots inside keeps the rest.
    EXPECT_EQ(accepted["name"].toString(), "Song.final");
    EXPECT_EQ(accepted["data"].toString(), "TVRoZA==");
    EXPECT_TRUE(dropped_midi_file_value(p + "exact.mid").hasProperty("data"));
    struct Case {
        juce::String path;
        // The first two go through the choice among the dropped paths, where a folder and a
        // relative path end in the same message as a file of another kind. The other two skip the
        // choice and are refused for their size or for being empty.
        const char* error;
    } refused[] = {
        {chosen_dropped_file({p + "Take.midi"}), "That does not look like a MIDI file. Drop a .mid or .midi."},
        {chosen_dropped_file({"relative.mid"}), "That does not look like a MIDI file. Drop a .mid or .midi."},
        {p + "over.mid", "That MIDI file is too large to import."},
        {p + "Empty.mid", "That file could not be read. Try exporting it from your DAW first."},
    };
    for (const auto& c : refused) EXPECT_EQ(dropped_midi_file_value(c.path)["error"].toString(), c.error) << c.path;
}

// The file name is built from a title the user chose: an ending already there is not added twice,
// whatever its case, separators are dropped, and a title with nothing usable left falls back to a
// default name.
TEST_F(EditorFiles, ExportsGoToAPrivateFolder) {
    struct Case {
        const char* name;
        const char* ext;
        const char* file;
    } cases[] = {
        {"My tune", "mid", "My tune.mid"},
        {"My tune.MID", "mid", "My tune.MID"},
        {"a/b:c", "mid", "abc.mid"},
        {"", "mid", "Lumivox harmony.mid"},
        {"..", "pdf", "Lumivox harmony.pdf"},
    };
    for (const auto& c : cases) {
        const auto written = write_export_temp_file("TVRoZA==", c.name, c.ext);
        ASSERT_TRUE(written.ok()) << c.name;
        EXPECT_EQ(written->getFileName(), c.file);
        EXPECT_EQ(written->loadFileAsString(), "MThd");
    }
    struct stat st {};
    ASSERT_EQ(stat(export_folder().getFullPathName().toRawUTF8(), &st), 0);
    // Only the owner may enter the folder or list it.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_TRUE(export_folder().getFullPathName().startsWith(root.getFullPathName()));

    // Old exports are cleared when a new one is written, not by a timer, so the file is dated two
    // days back and the next export removes it.
    const juce::File old = export_folder().getChildFile("old.mid");
    ASSERT_TRUE(old.replaceWithText("x"));
    ASSERT_TRUE(old.setLastModificationTime(juce::Time::getCurrentTime() - juce::RelativeTime::days(2)));
    ASSERT_TRUE(write_export_temp_file("TVRoZA==", "new", "mid").ok());
    EXPECT_FALSE(old.exists());
}

// An export lands where its save dialog points: the Music folder it opens in, and any folder above
// it, is made when missing; a place that cannot be written says why in the file commands' words.
TEST_F(EditorFiles, AnExportIsSavedWhereTheDialogPoints) {
    const auto written = write_export_temp_file("TVRoZA==", "Song", "mid");
    ASSERT_TRUE(written.ok());
    const juce::File home = root.getChildFile("home");
    ASSERT_TRUE(home.getChildFile("old.mid").replaceWithText("old"));
    ASSERT_TRUE(home.getChildFile("notes.txt").replaceWithText("x"));
    ASSERT_TRUE(home.getChildFile("kept.mid").replaceWithText("kept"));
    // Makes link.mid point to kept.mid, so the case below can tell writing through a link from
    // replacing it.
    ASSERT_TRUE(home.getChildFile("kept.mid").createSymbolicLink(home.getChildFile("link.mid"), false));
    struct Case {
        const char* what;
        // `lands` is where the bytes must be found. It differs from `chosen` for the link, and is
        // empty where the save fails.
        juce::File chosen, lands;
        std::string error;
    } cases[] = {
        {"into a Music folder that is missing", home.getChildFile("Music/Song.mid"), home.getChildFile("Music/Song.mid"), ""},
        {"into folders missing on the way", home.getChildFile("a/b/Song.mid"), home.getChildFile("a/b/Song.mid"), ""},
        {"over a file that is there", home.getChildFile("old.mid"), home.getChildFile("old.mid"), ""},
        {"through a link, to its file", home.getChildFile("link.mid"), home.getChildFile("kept.mid"), ""},
        {"under a file taken for a folder", home.getChildFile("notes.txt/Song.mid"), {},
         "could not write " + home.getFullPathName().toStdString() + "/notes.txt/Song.mid: Not a directory"},
    };
    for (const auto& c : cases) {
        const auto saved = save_export_copy(*written, c.chosen);
        // On success the error is expected to be the empty text, so this one check covers both
        // outcomes.
        EXPECT_EQ(saved.error(), c.error) << c.what;
        if (c.error.empty()) EXPECT_EQ(c.lands.loadFileAsString(), "MThd") << c.what;
    }
    // The link has to survive as a link: the save changed the file it leads to.
    EXPECT_TRUE(home.getChildFile("link.mid").isSymbolicLink());
    EXPECT_EQ(write_export_temp_file("TVRo ZA==", "Song", "mid").error(), "could not read the data to export: it is not base64");
}

// A group is four characters, with one or two "=" at the very end. "TVRoZ===" fails because the
// one letter before the padding carries 6 bits, less than a byte; "-_-_" belongs to the URL
// alphabet; a line break is not skipped; and an empty text counts as no data.
TEST(StrictBase64, OnlyWholeGroupsOfTheStandardAlphabet) {
    struct Case {
        const char* text;
        bool ok;
    } cases[] = {{"TVRoZA==", true}, {"TVRo", true}, {"TVRoZA=", false}, {"TVRo\nZA==", false}, {"-_-_", false},
                 {"TV=o", false},    {"", false},     {"====", false},    {"TVRoZ===", false}};
    for (const auto& c : cases) EXPECT_EQ(decode_strict_base64(c.text).has_value(), c.ok) << c.text;
}

// The arguments are whether the transport is needed, whether it plays, and the beat. Each check
// builds on what the earlier ticks left in `t`, so their order matters.
TEST(TransportEventsTest, OnlyWhileNeededAndOnceMoreAtTheEnd) {
    TransportEvents t;
    EXPECT_FALSE(t.tick(false, false, 0));  // nothing needs the transport
    auto first = t.tick(true, false, 0);
    ASSERT_TRUE(first);
    EXPECT_EQ(juce::JSON::toString(*first, true), R"({"beats": 0.0, "playing": false})");
    // Measured from the last beat sent, which is 0: a move of 0.0001 is too small to send and
    // 0.00011 is enough.
    EXPECT_FALSE(t.tick(true, false, 0.0001));
    EXPECT_TRUE(t.tick(true, false, 0.00011));
    // A change of the playing state is sent even when the beat stands still.
    EXPECT_TRUE(t.tick(true, true, 0.00011));
    // A beat that is not a number sends nothing and is not remembered, as the last event below
    // shows.
    EXPECT_FALSE(t.tick(true, true, std::nan("")));
    // When the need ends, one closing event says that playback stopped. It repeats the last beat
    // sent, 0.00011, and ignores both the 9 and the playing flag passed in.
    auto last = t.tick(false, true, 9);
    ASSERT_TRUE(last);
    EXPECT_EQ(juce::JSON::toString(*last, true), R"({"playing": false, "beats": 0.00011})") << "members in this order";
    EXPECT_FALSE(t.tick(false, true, 9));
}

// In 1280 by 680 the result is 200 narrower and 120 lower than the area. In 1024 by 600 that would
// leave 824 by 480, yet 930 by 555 is expected, so the size does not shrink without end. An empty
// area, as when no display is known, leaves the wanted size as it is.
TEST(InitialEditorSize, HeldToTheWorkArea) {
    struct Case {
        juce::Rectangle<int> area;
        int w, h, want_w, want_h;
    } cases[] = {
        {{0, 0, 1920, 1040}, 1240, 740, 1240, 740},
        {{0, 0, 1280, 680}, 1240, 740, 1080, 560},
        {{0, 0, 1024, 600}, 3840, 2400, 930, 555},
        {{}, 1240, 740, 1240, 740},
    };
    for (const auto& c : cases) {
        const auto size = initial_editor_size(c.area, c.w, c.h);
        EXPECT_EQ(size.getWidth(), c.want_w);
        EXPECT_EQ(size.getHeight(), c.want_h);
    }
}

TEST(UpdateFetch, CapRedirectsAndSchemes) {
    httplib::Server server;
    // The body is 65536 code points but 98304 bytes, so the cap must count code points: a limit of
    // 65536 bytes would refuse it. "/over" has one code point more and is refused.
    server.Get("/exact", [](const httplib::Request&, httplib::Response& res) {
        std::string text;
        for (int i = 0; i < 65536 / 2; ++i) text += "\xc3\xa9x";  // two code points, three bytes
        res.set_content(text.substr(0, text.size()), "application/json");
    });
    server.Get("/over", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(std::string(65537, 'x'), "application/json");
    });
    server.Get("/huge", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(std::string(4u << 20, 'x'), "application/json");
    });
    server.Get("/to-http", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("http://127.0.0.1:1/x"); });
    // The port is bound before the thread starts, so the address is known and can be used at once.
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread thread = desktop::listen_in_thread(server);
    const std::string base = "http://127.0.0.1:" + std::to_string(port);
    EXPECT_EQ(fetch_update_manifest(base + "/exact").size(), 65536u / 2 * 3);
    EXPECT_EQ(fetch_update_manifest(base + "/over"), "");
    EXPECT_EQ(fetch_update_manifest(base + "/huge"), "");
    EXPECT_EQ(fetch_update_manifest(base + "/to-http"), "");
    EXPECT_EQ(fetch_update_manifest("http://example.invalid/latest-windows.json"), "");
    EXPECT_EQ(fetch_update_manifest("file:///etc/passwd"), "");
    // Already true when the fetch begins, so the same address that gave the whole text above now
    // gives nothing.
    std::atomic<bool> stop{true};
    EXPECT_EQ(fetch_update_manifest(base + "/exact", [&] { return stop.load(); }), "");
    // The server has to stop first, or join would wait for a listening loop that does not end.
    server.stop();
    thread.join();
    // The panel passes a fixed key and never an address. Keys match by exact case, and an unknown
    // one gives the empty text.
    EXPECT_EQ(link_target("support").rfind("mailto:", 0), 0u);
    EXPECT_EQ(link_target("Support"), "");
    EXPECT_EQ(link_target("UPDATE"), "");
    EXPECT_EQ(link_target("releases"), "https://lumivox.app/releases");
    EXPECT_EQ(link_target("Releases"), "");
}

// A generation whose panel has gone completes into nothing; one whose panel is there arrives.
TEST(LateCompletions, DroppedOnceThePanelIsGone) {
    // Declared before the processor so that it is destroyed after it: the processor needs JUCE's
    // message thread for its whole life.
    const juce::ScopedJuceInitialiser_GUI runtime;
    LumivoxProcessor processor;
    // Each token stands for a panel. The completion must not keep its token alive, or the reset
    // below would not end it and the late call would arrive.
    auto gone = std::make_shared<int>(0);
    auto there = std::make_shared<int>(0);
    std::atomic<int> dropped_calls{0}, delivered{0};
    auto late = make_message_thread_completion(gone, [&](juce::var) { ++dropped_calls; });
    // An empty request cannot generate, so the job answers with an error object. That answer is
    // enough to show that the completion reached its panel.
    auto kept = make_message_thread_completion(there, [&](juce::var v) {
        if (v.toString().startsWith("{\"error\"")) ++delivered;
    });
    processor.queue_generation("", [late](std::string text) { late(juce::var(juce::String(text))); });
    // This thread is the message thread, and it does not dispatch until the loop below runs. The
    // token is therefore gone before delivery, however quickly the job finishes.
    gone.reset();  // the editor closes while the job runs
    processor.queue_generation("", [kept](std::string text) { kept(juce::var(juce::String(text))); });
    // Queued last, so that its request to end the loop is posted behind the completions of the two
    // generations.
    processor.queue_job([] { juce::MessageManager::callAsync([] { juce::MessageManager::getInstance()->stopDispatchLoop(); }); });
    // Blocks until the job above ends it; the counters are read after that.
    juce::MessageManager::getInstance()->runDispatchLoop();
    EXPECT_EQ(dropped_calls.load(), 0);
    EXPECT_EQ(delivered.load(), 1);
}

}  // namespace
}  // namespace lumivox::plugin
