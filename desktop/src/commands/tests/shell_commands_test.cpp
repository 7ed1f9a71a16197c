/*
 * Runs the desktop shell's commands against a fake shell and compares what they answer, mostly
 * character for character, and calls some helpers behind them directly. A command goes through
 * App::call, which parses JSON arguments and hands them to the command table by name; the result
 * carries an ok flag and a text, which is either the JSON answer or the error message. The fake
 * shell records titles, events and drags and can be told to fail, so a test sets it up, calls,
 * then looks at what it kept. Tests that need real files make them in a TempDir, and the MIDI
 * export reaches its folder through an environment variable of the whole process.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <cstdlib>
#include <fstream>

#include "commands/dropped_file.hpp"
#include "commands/midi_drag_export.hpp"
#include "commands/opened_files.hpp"
#include "commands/testing/fake_shell.hpp"

namespace lumivox::desktop {
namespace {

using testing::call_command;
using testing::FakeShell;

// A fresh folder for one test, removed with all it holds when the object goes out of scope.
// mkdtemp writes the chosen name over the X's, so the template has to be a writable array and not
// a string literal.
struct TempDir {
    std::string path;
    TempDir() {
        char tmpl[] = "/tmp/lumivox-test-XXXXXX";
        path = mkdtemp(tmpl);
    }
    ~TempDir() { std::system(("rm -rf '" + path + "'").c_str()); }
    // Writes `size` bytes of 'x' and returns the full path. The stream is a temporary, so the file
    // is closed by the end of that statement and has its full size when the caller gets the path.
    // DroppedFiles counts on the filler being 'x', which is 120 as a number.
    std::string file(const std::string& name, std::size_t size) const {
        std::string p = path + "/" + name;
        std::ofstream(p, std::ios::binary) << std::string(size, 'x');
        return p;
    }
};

// One application per test, with its own fake shell. The order of the fields matters: members are
// initialised as declared, the handle needs the shell and the table is built from the handle.
struct App {
    std::shared_ptr<FakeShell> shell = std::make_shared<FakeShell>();
    std::shared_ptr<AppHandle> app = std::make_shared<AppHandle>(shell);
    CommandTable table = build_command_table(*app);
    // `args` has to be valid JSON, as it is parsed before the command sees it. Calls come from the
    // window "main" unless the test passes another WindowRef.
    testing::CallResult call(const std::string& name, const std::string& args, WindowRef w = {"main"}) {
        return call_command(table, app, name, Json::parse(args), w);
    }
};

// Each case gives the program's arguments and working folder and the paths that should be opened;
// the first argument is the program itself. A quote without its partner stays part of the name:
// "/x/b.lvx with only the opening quote no longer starts with a slash, so it counts as relative
// and is joined to /w. In the last case byte FF becomes U+FFFD and the selector U+E0100 + 7F, that
// is U+E017F.
TEST(OpenedFiles, PathsFromArguments) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string cwd;
        std::vector<std::string> expected;
    } cases[] = {
        {"capital extension kept, text file skipped", {"/usr/bin/lumivox", "/home/u/Song.LVX", "notes.txt"}, "/w",
         {"/home/u/Song.LVX"}},
        {"relative joined to the working folder", {"prog", "songs/a.cwz"}, "/home/u", {"/home/u/songs/a.cwz"}},
        {"blanks around quotes trimmed, then unquoted", {"prog", "  \"/x/My Song.lvx\"  "}, "/", {"/x/My Song.lvx"}},
        {"blank inside the quotes after the extension fails", {"prog", "\"/x/a.lvx \""}, "/", {}},
        {"backup copy and bare word skipped", {"prog", "/x/a.lvx.bak", "lvx", "/x/.lvx"}, "/", {}},
        {"lone quote and unclosed quote", {"prog", "\"", "\"/x/b.lvx"}, "/w", {"/w/\"/x/b.lvx"}},
        {"two paths in order", {"prog", "/a.lvx", "/b.cwz"}, "/", {"/a.lvx", "/b.cwz"}},
        {"a name not UTF-8 as the page names it", {"prog", "/x/\xff.lvx"}, "/", {"/x/\ufffd\U000E017F.lvx"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(opened_file_paths_from_args(c.args, c.cwd), c.expected);
    }
}

// An empty list sends no event, and each call with paths sends one, whatever the number of paths:
// three paths in two calls make two events. The event carries null; the page gets the paths by
// calling take_opened_files, which returns them in order of arrival and leaves the list empty.
TEST(OpenedFiles, RememberEmitsOnceAndTakeDrains) {
    App a;
    remember_opened_files(*a.app, {});
    EXPECT_TRUE(a.shell->take_events().empty());
    remember_opened_files(*a.app, {"/a.lvx", "/b.lvx"});
    remember_opened_files(*a.app, {"/c.cwz"});
    auto events = a.shell->take_events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].name, "lvx:opened-files");
    EXPECT_EQ(events[0].payload, "null");
    EXPECT_EQ(a.call("take_opened_files", "{}").text, R"(["/a.lvx","/b.lvx","/c.cwz"])");
    EXPECT_EQ(a.call("take_opened_files", "{}").text, "[]");
}

// Wrong arguments must be refused with the exact message, which names the key and the command. The
// cases also fix what is tolerated: an unknown key such as "x" is ignored, while the number 1 is
// not taken for true.
TEST(DocumentState, TitleAndMenuCommands) {
    App a;
    struct Case {
        const char* name;
        const char* args;
        bool ok;
        const char* text;
    } cases[] = {
        {"set_document_state", R"({"title":"Song* - Lumivox","edited":true})", true, "null"},
        {"set_document_state", R"({"title":"x"})", false,
         "invalid args `edited` for command `set_document_state`: command set_document_state missing required key "
         "edited"},
        {"set_document_state", R"({"title":"x","edited":false,"path":3})", false,
         "invalid args `path` for command `set_document_state`: invalid type: integer `3`, expected a string"},
        {"sync_edit_menu", R"({"undoText":"Undo","redoText":"Redo","canUndo":true,"canRedo":false})", true, "null"},
        {"sync_edit_menu", R"({"undoText":"Undo","redoText":"Redo","canUndo":1,"canRedo":false})", false,
         "invalid args `canUndo` for command `sync_edit_menu`: invalid type: integer `1`, expected a boolean"},
        {"sync_view_menu", R"({"score":true,"colorVoices":false,"x":1})", true, "null"},
        {"sync_help_toggles", R"({"tooltips":true,"contextual":true})", true, "null"},
        {"sync_recent_projects", R"({"labels":["a","b"]})", true, "null"},
        {"sync_recent_projects", R"({"labels":"a"})", false,
         "invalid args `labels` for command `sync_recent_projects`: invalid type: string \"a\", expected a "
         "sequence"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        auto r = a.call(c.name, c.args);
        EXPECT_EQ(r.ok, c.ok);
        EXPECT_EQ(r.text, c.text);
    }
    // Two of the refused calls carried the title "x", so a single entry shows that a call with bad
    // arguments leaves the window's title alone.
    EXPECT_EQ(a.shell->titles, std::vector<std::string>{"Song* - Lumivox"});
    // The arguments are valid here; the call fails for want of a named window.
    auto no_window = a.call("set_document_state", R"({"title":"x","edited":false})", WindowRef{});
    EXPECT_FALSE(no_window.ok);
}

TEST(EngineInfo, AnswersWithSortedKeys) {
    App a;
    auto r = a.call("cantor_core_info", "{}");
    EXPECT_TRUE(r.ok);
    // The text is compared and not the parsed JSON, so the order of the keys and the absence of
    // blanks count too.
    EXPECT_EQ(r.text, R"({"crate":"cantor-core","protocol":1,"version":"0.3.0"})");
}

// A lower-case .mid or .midi ending, even doubled, ends up as one .mid. Matching is by case:
// SONG.MID keeps its ending as part of the name and its dot turns into a dash. A run of other
// characters becomes a single dash, as with the two bytes of the letter in the fourth case, and
// dashes at either end go, so ../../etc/passwd gives etc-passwd.mid. When nothing is left, the
// default name is used.
TEST(MidiDragExport, FileNames) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"  My Song.mid ", "My-Song.mid"},     {"song.mid.mid", "song.mid"},
        {"song.midi", "song.mid"},             {"Ch\xC5\x93ur (take 2)", "Ch-ur-take-2.mid"},
        {"***", "Lumivox-Arrangement.mid"},    {"", "Lumivox-Arrangement.mid"},
        {"SONG.MID", "SONG-MID.mid"},          {"../../etc/passwd", "etc-passwd.mid"},
    };
    for (const auto& c : cases) EXPECT_EQ(drag_export_file_name(c.in), c.out) << c.in;
}

// The limit is 86400 seconds: a file of exactly that age stays and one a second older goes. Other
// endings stay however old they are, and .MID in capitals counts as another ending.
TEST(MidiDragExport, StaleFilesAreRemovedAfterOneDay) {
    TempDir dir;
    // The clock is passed in, so the ages are exact and do not depend on when the test runs.
    const std::int64_t now = 2000000000;
    // Makes a small file and sets both its access and its modification time `age` seconds before
    // `now`.
    auto aged = [&](const std::string& name, std::int64_t age) {
        std::string p = dir.file(name, 3);
        struct utimbuf t {static_cast<time_t>(now - age), static_cast<time_t>(now - age)};
        utime(p.c_str(), &t);
        return p;
    };
    auto keep = aged("day.mid", 86400);
    auto gone = aged("older.mid", 86401);
    auto gone2 = aged("older.midi", 90000);
    auto txt = aged("old.txt", 900000);
    auto upper = aged("old.MID", 900000);
    remove_stale_drag_exports(dir.path, now);
    EXPECT_EQ(access(keep.c_str(), F_OK), 0);
    EXPECT_NE(access(gone.c_str(), F_OK), 0);
    EXPECT_NE(access(gone2.c_str(), F_OK), 0);
    EXPECT_EQ(access(txt.c_str(), F_OK), 0);
    EXPECT_EQ(access(upper.c_str(), F_OK), 0);
}

// Follows one export from the call to the file, the folder's mode and the recorded drag, then goes
// through the failures from bad arguments to a folder that cannot be used.
TEST(MidiDragExport, WritesPrivatelyAndDragsOnTheMainThread) {
    TempDir runtime;
    // Has to be set before the call, so that the export lands in this test's folder and not in the
    // user's own runtime folder.
    setenv("XDG_RUNTIME_DIR", runtime.path.c_str(), 1);
    App a;
    auto r = a.call("start_midi_drag_export", R"({"fileName":"My Song","midiData":[77,84,104,100]})");
    ASSERT_TRUE(r.ok) << r.text;
    std::string expected = runtime.path + "/lumivox-drag-export/My-Song.mid";
    char real[4096];
    // realpath succeeds only if the file exists, so this also checks that it was written. The
    // command answers with the resolved path, which differs from `expected` when the temporary
    // folder is reached through a link.
    ASSERT_TRUE(realpath(expected.c_str(), real));
    EXPECT_EQ(r.text, Json(std::string(real)).dump());
    EXPECT_EQ(a.shell->dragged, std::vector<std::string>{real});
    struct stat st {};
    ASSERT_EQ(stat((runtime.path + "/lumivox-drag-export").c_str(), &st), 0);
    // The mask drops the file type bits and leaves the permissions: the owner has full access,
    // group and others none.
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    struct Case {
        const char* args;
        const char* text;
    } failures[] = {
        {R"({"fileName":"x","midiData":[]})", "Cannot drag an empty MIDI export."},
        {R"({"fileName":"x","midiData":[1,-2]})",
         "invalid args `midiData` for command `start_midi_drag_export`: invalid value: integer `-2`, expected u8"},
        {R"({"fileName":4,"midiData":[1]})",
         "invalid args `fileName` for command `start_midi_drag_export`: invalid type: integer `4`, expected a "
         "string"},
    };
    // An empty list is well-formed JSON of the right type, so it gets the command's own message;
    // -2 lies outside 0..255 and is refused as an argument.
    for (const auto& c : failures) {
        auto f = a.call("start_midi_drag_export", c.args);
        EXPECT_FALSE(f.ok);
        EXPECT_EQ(f.text, c.text);
    }
    a.shell->drag_error = "no pointer";
    auto failed = a.call("start_midi_drag_export", R"({"fileName":"x","midiData":[1]})");
    EXPECT_EQ(failed.text, "Failed to start fallback native MIDI drag: no pointer");
    // drag_error is still set, yet the scheduling message comes back: without a main loop the drag
    // itself is not reached.
    a.shell->main_thread_available = false;
    failed = a.call("start_midi_drag_export", R"({"fileName":"x","midiData":[1]})");
    EXPECT_EQ(failed.text, "Failed to schedule native MIDI drag: the main loop is not running");

    // A planted link in place of the folder is refused rather than followed.
    TempDir other;
    setenv("XDG_RUNTIME_DIR", other.path.c_str(), 1);
    // The link leads to an existing folder that the test can write to, so following it would work;
    // the failure comes from its being a link.
    ASSERT_EQ(symlink(runtime.path.c_str(), (other.path + "/lumivox-drag-export").c_str()), 0);
    auto planted = a.call("start_midi_drag_export", R"({"fileName":"x","midiData":[1]})");
    EXPECT_FALSE(planted.ok);
    // Only the start of the message is compared, since the rest gives the cause.
    EXPECT_EQ(planted.text.rfind("Failed to create drag export temp dir: ", 0), 0u) << planted.text;
    // Both folders vanish at the end of this test, and the variable would otherwise still name one
    // of them for the tests that run after it.
    unsetenv("XDG_RUNTIME_DIR");
}

// The order of the checks shows in which message wins. notes.txt, nodot and end. are not on disk
// but get the message about their type, so the name is checked before the file is looked at.
// never-dropped.mid does not exist either and is refused for not having been dropped.
TEST(DroppedFiles, ChecksInOrder) {
    TempDir dir;
    auto song = dir.file("song.MIDI", 1000);
    // A file of exactly the limit is accepted and one byte more is refused, though the message
    // rounds that size to 20.0MB.
    auto exact = dir.file("exact.mid", kMaxDroppedFileBytes);
    auto over = dir.file("over.mid", kMaxDroppedFileBytes + 1);
    // 25 times 1048576 bytes, shown as 25.0MB. It gets the size message, so .json passes the check
    // of the type.
    auto big = dir.file("big.json", 26214400);
    // Named like a MIDI file so that it passes the check of the extension and fails for being a
    // folder.
    mkdir((dir.path + "/takes.mid").c_str(), 0700);
    // The target is a file that would be accepted, so the refusal shows that the link is not
    // followed.
    symlink(song.c_str(), (dir.path + "/link.mid").c_str());
    App a;
    // Marks the names as dropped, whether or not they exist on disk; only never-dropped.mid is
    // left out.
    for (const char* name : {"song.MIDI", "exact.mid", "over.mid", "big.json", "takes.mid", "link.mid", "missing.mid",
                             "notes.txt", "nodot", "end."})
        a.shell->dropped.insert(dir.path + "/" + name);
    struct Case {
        std::string path;
        bool ok;
        std::string text;  // error text, or the file name
    } cases[] = {
        {song, true, "song.MIDI"},
        {exact, true, "exact.mid"},
        {over, false, "Dropped file is too large (20.0MB). Maximum size is 20MB."},
        {big, false, "Dropped file is too large (25.0MB). Maximum size is 20MB."},
        {dir.path + "/takes.mid", false, "Dropped path is not a file."},
        {dir.path + "/link.mid", false, "Dropped path is not a file."},
        {dir.path + "/missing.mid", false, "Failed to read dropped file metadata: No such file or directory"},
        {dir.path + "/notes.txt", false, "Invalid dropped file type (.txt). Please drop a .mid or .midi file."},
        {dir.path + "/end.", false, "Invalid dropped file type (.). Please drop a .mid or .midi file."},
        {dir.path + "/nodot", false, "Dropped file has no extension. Please drop a .mid or .midi file."},
        {dir.path + "/never-dropped.mid", false, "Only files dropped on the window can be imported this way."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto r = a.call("read_dropped_import_file", Json{{"path", c.path}}.dump());
        ASSERT_EQ(r.ok, c.ok) << r.text;
        if (c.ok) {
            // The bytes are all 'x', so the list starts with 120.
            std::string head = "{\"fileName\":\"" + c.text + "\",\"data\":[120,";
            EXPECT_EQ(r.text.rfind(head, 0), 0u);
            std::size_t n = c.path == song ? 1000u : kMaxDroppedFileBytes;
            // The answer can run to tens of megabytes, so its length is checked instead of its
            // text. Taking 4 off `head` removes "120,"; then each byte adds those 4 characters,
            // the last one has no comma, and "]}" adds 2. For the 1000 bytes of song.MIDI that is
            // 4000 - 1 + 2 = 4001 characters after the opening bracket.
            EXPECT_EQ(r.text.size(), head.size() - 4 + n * 4 - 1 + 2);
        } else {
            EXPECT_EQ(r.text, c.text);
        }
    }
}

}  // namespace
}  // namespace lumivox::desktop
