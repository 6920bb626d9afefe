// Saving never loses the file that was there: killed saves, permissions, owners, symbolic links
// and the temporary files that killed saves leave behind.

#include "../support/env_guard.hpp"
#include "base/atomic_file.hpp"
#include "base/file_read.hpp"
#include "project_io/project_file.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <optional>
#include <random>
#include <set>
#include <string>

namespace plix {
namespace {

namespace fs = std::filesystem;

// A failed read comes back as its error in angle brackets, so a comparison fails with the reason
// shown instead of with an empty string that could pass for an empty file.
std::string contents(const fs::path& p) {
    auto bytes = read_regular_file(p);
    return bytes ? std::string(bytes->text()) : "<" + bytes.error() + ">";
}

// Directory iteration has no set order, so the names go into a sorted set. Comparing whole sets
// catches a leftover temporary as well as a file that went missing.
std::set<std::string> listing(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
    return names;
}

// The mask drops the file type bits and keeps the permission bits with setuid, setgid and sticky.
// stat follows symbolic links, so a link yields its target's mode, and a failed stat yields 0 from
// the zeroed struct.
unsigned mode_of(const fs::path& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_mode & 07777;
}

// write_project needs an audio pool. This one is empty and accepts every path it is asked about,
// so a save in these tests cannot fail on account of audio or picture files.
class NoAudio final : public project_io::AudioPoolSource {
public:
    project_io::AudioPoolSnapshot snapshot() const override { return {}; }
    Status check_audio_file(const fs::path&) const override { return {}; }  // these projects name no files
    Status check_picture_file(const fs::path&) const override { return {}; }
};

// A project whose text is a few megabytes, so that a kill often lands inside the write.
model::Project sized_project(const std::string& name, int tracks) {
    auto p = model::Project::make_default();
    p.name = name;
    p.browser_settings = settings::BrowserSettings{};
    for (int t = 0; t < tracks; ++t) {
        auto track = model::Track::make_default();
        auto clip = model::Clip::make_default();
        for (int n = 0; n < 2000; ++n) {
            auto note = model::Note::make_default();
            note.start = n * 0.25;
            // Keys run from 0 to 127 and start over, so note 128 has key 0 again and start 32.0.
            note.key = static_cast<std::uint8_t>(n % 128);
            clip.notes.push_back(note);
        }
        track.clips.push_back(std::move(clip));
        p.tracks.push_back(std::move(track));
    }
    return p;
}

// The umask belongs to the whole process. Putting the old one back in the destructor keeps one
// test's mask from changing the modes of files made later, also when an ASSERT leaves the test
// early.
class Umask {
public:
    explicit Umask(mode_t m) : old_(::umask(m)) {}
    ~Umask() { ::umask(old_); }

private:
    mode_t old_;
};

// Each round forks a child that saves the same path without end, kills it after a random delay of
// up to 20 ms, and requires the file to equal one of the two texts exactly. Leftovers pile up or
// get cleared during the rounds; the save at the end, made by the living parent, has to clear the
// rest.
TEST(SaveSafety, KilledSavesLeaveAWholeFileAndTheNextSaveClearsTheirTemporaries) {
    test::TempDir dir;
    const std::string path = (dir.path() / "song.plix").string();
    NoAudio pool;
    model::Project versions[2] = {sized_project("old", 6), sized_project("new", 7)};
    // The texts differ in name and in number of tracks, so a truncated file or a mixture of the
    // two equals neither.
    const std::string texts[2] = {project_io::project_text(versions[0]).str(), project_io::project_text(versions[1]).str()};
    ASSERT_TRUE(project_io::write_project(versions[0], path, pool));

    // A fixed seed repeats the same delays on each run, though the scheduler still decides where a
    // kill lands.
    std::mt19937 rng(7);
    int interrupted = 0;
    for (int round = 0; round < 40; ++round) {
        // The pipe makes the parent wait until the child has finished its first save. Without it a
        // short delay could kill the child before it had saved anything.
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The last step of a save over and over, the text already built: most of the time a
            // temporary file is being written, flushed or renamed when the kill comes.
            ::close(ready[0]);
            // The loop has no end condition, so the child leaves it only by a signal and never
            // runs the parent's code below. Starting at the round number makes even rounds begin
            // with the old text and odd rounds with the new one.
            for (int i = round;; ++i) {
                (void)write_file_atomically(path, texts[i % 2]);
                // One byte is sent, after the first save. A byte per save would hit a closed pipe
                // once the parent has shut its reading end.
                if (i == round) (void)!::write(ready[1], "r", 1);
            }
        }
        ::close(ready[1]);
        // The parent's own writing end is closed by now, so if the child dies early the read
        // returns 0 and the assertion fails instead of waiting forever.
        char c;
        ASSERT_EQ(::read(ready[0], &c, 1), 1);
        ::close(ready[0]);
        ::usleep(std::uniform_int_distribution<unsigned>(0, 20'000)(rng));
        ::kill(child, SIGKILL);
        // The child is reaped before the file and the folder are looked at, so none of its writes
        // can still be under way.
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        const std::string now = contents(path);
        ASSERT_TRUE(now == texts[0] || now == texts[1]) << "round " << round << ": " << now.size() << " bytes";
        // Any name besides song.plix is a leftover. Rounds are counted here, not files: three
        // leftovers in one round still add 1.
        if (listing(dir.path()).size() > 1) ++interrupted;
    }
    // Whether a kill lands inside a write is up to the scheduler; most rounds do.
    std::printf("%d of 40 kills left a temporary file\n", interrupted);

    // All the children are dead by now, so each temporary they left counts as stale, and one
    // successful save must bring the folder back to a single name.
    ASSERT_TRUE(project_io::write_project(versions[0], path, pool));
    EXPECT_EQ(contents(path), texts[0]);
    EXPECT_EQ(listing(dir.path()), std::set<std::string>{"song.plix"});
}

TEST(SaveSafety, StaleTemporariesOfDeadProcessesAreRemovedAndLiveOnesKept) {
    test::TempDir dir;
    const fs::path target = dir.path() / "song.plix";
    // A child that exits at once and has been waited for provides the number of a process that is
    // known to be gone.
    const pid_t gone = ::fork();
    if (gone == 0) ::_exit(0);
    ASSERT_EQ(::waitpid(gone, nullptr, 0), gone);
    const auto own = atomic_file_detail::process_record(::getpid());
    ASSERT_EQ(own.state, atomic_file_detail::ProcessRecord::running);
    // A temporary's name is a dot, the target's name, ".tmp-", then the process number, that
    // process's start and a last number.
    const std::string dead = ".song.plix.tmp-" + std::to_string(gone) + "-1-0";
    // This name has our own process number but another start, as if the number had since passed to
    // a new process. It must count as dead, so a running process alone does not protect a file.
    const std::string reused = ".song.plix.tmp-" + std::to_string(::getpid()) + "-" + std::to_string(own.start + 1) + "-0";
    const std::string live = ".song.plix.tmp-" + std::to_string(::getpid()) + "-" + std::to_string(own.start) + "-99";
    // None of these is a temporary of song.plix: the first has no numbers, the second belongs to
    // another target, the third lacks the leading dot. All three must survive, even with a dead
    // process's number in the name.
    const std::set<std::string> others = {".song.plix.tmp-abc", ".other.plix.tmp-" + std::to_string(gone) + "-1-0",
                                          "song.plix.tmp-" + std::to_string(gone) + "-1-0"};
    for (const auto& name : {dead, reused, live}) std::fclose(std::fopen((dir.path() / name).c_str(), "w"));
    for (const auto& name : others) std::fclose(std::fopen((dir.path() / name).c_str(), "w"));

    // The cleanup is a side effect of an ordinary save to the same target, so nothing else is
    // called before the folder is compared.
    ASSERT_TRUE(write_file_atomically(target, "text"));
    std::set<std::string> expected = others;
    expected.insert({"song.plix", live});
    EXPECT_EQ(listing(dir.path()), expected);
}

TEST(SaveSafety, NewFilesFollowTheUmaskAndReplacedFilesKeepTheirMode) {
    struct Case {
        mode_t umask;
        AtomicWriteOptions options;
        unsigned new_mode;
    };
    // A new file gets 0666 less the umask: 022 leaves 0644 and 002 leaves 0664. A secret file gets
    // 0600 even where the umask would allow more.
    const Case cases[] = {
        {077, {}, 0600},
        {002, {}, 0664},
        {022, {}, 0644},
        {002, {.secret = true}, 0600},
    };
    for (const auto& c : cases) {
        // The trace prints the umask in decimal, so 022 appears as 18.
        SCOPED_TRACE("umask " + std::to_string(c.umask) + (c.options.secret ? " secret" : ""));
        test::TempDir dir;
        // The guard ends with each pass of the loop, so every case starts from the process's own
        // umask.
        Umask mask(c.umask);
        const fs::path file = dir.path() / "settings.json";
        ASSERT_TRUE(write_file_atomically(file, "one", c.options));
        EXPECT_EQ(mode_of(file), c.new_mode);
        // A file whose mode the user chose keeps it (a secret stays private).
        ::chmod(file.c_str(), 0640);
        ASSERT_TRUE(write_file_atomically(file, "two", c.options));
        // The second save starts from 0640 in each case. An ordinary file keeps that, while a
        // secret one is brought back to 0600.
        EXPECT_EQ(mode_of(file), c.options.secret ? 0600u : 0640u);
        EXPECT_EQ(contents(file), "two");
    }
    // The project save goes the same way.
    test::TempDir dir;
    Umask mask(002);
    NoAudio pool;
    auto p = sized_project("p", 0);
    const std::string path = (dir.path() / "song.plix").string();
    ASSERT_TRUE(project_io::write_project(p, path, pool));
    EXPECT_EQ(mode_of(path), 0664u);
}

TEST(SaveSafety, ReplacedFilesKeepTheirOwnerWherePermitted) {
    if (::geteuid() != 0) GTEST_SKIP() << "only a privileged process may give a file to another user: it runs as root";
    test::TempDir dir;
    const fs::path file = dir.path() / "song.plix";
    ASSERT_TRUE(write_file_atomically(file, "one"));
    // The file is handed to another user and group first. A replacement created by root would
    // belong to root unless the save carried the old owner over.
    ASSERT_EQ(::chown(file.c_str(), 65534, 65534), 0);
    ASSERT_TRUE(write_file_atomically(file, "two"));
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_gid, 65534u);
}

TEST(SaveSafety, SavingThroughASymbolicLinkUpdatesItsTarget) {
    test::TempDir dir;
    const fs::path real_dir = dir.path() / "real";
    const fs::path link_dir = dir.path() / "links";
    fs::create_directories(real_dir);
    fs::create_directories(link_dir);
    ASSERT_TRUE(write_file_atomically(real_dir / "song.plix", "old"));
    ::chmod((real_dir / "song.plix").c_str(), 0640);
    // A relative link to a relative link.
    fs::create_symlink("../real/song.plix", link_dir / "first.plix");
    // The chain runs from links/song.plix to links/first.plix to real/song.plix. A relative target
    // counts from the folder that holds the link, not from the working directory, so the save has
    // to resolve each step in the right folder.
    fs::create_symlink("first.plix", link_dir / "song.plix");

    NoAudio pool;
    auto p = sized_project("through a link", 1);
    ASSERT_TRUE(project_io::write_project(p, (link_dir / "song.plix").string(), pool));
    // Both links must still be links: a rename onto either name would have replaced it with a
    // plain file and left the real one old.
    EXPECT_TRUE(fs::is_symlink(link_dir / "song.plix"));
    EXPECT_TRUE(fs::is_symlink(link_dir / "first.plix"));
    EXPECT_EQ(contents(real_dir / "song.plix"), project_io::project_text(p));
    EXPECT_EQ(mode_of(real_dir / "song.plix"), 0640u);
    EXPECT_EQ(listing(real_dir), std::set<std::string>{"song.plix"});
    EXPECT_EQ(listing(link_dir), (std::set<std::string>{"first.plix", "song.plix"}));

    // A dangling link creates the file it names; a loop fails with the reason.
    fs::create_symlink("../real/new.plix", link_dir / "new.plix");
    ASSERT_TRUE(write_file_atomically(link_dir / "new.plix", "fresh"));
    EXPECT_EQ(contents(real_dir / "new.plix"), "fresh");
    // The two links name each other, so following them never reaches a file. The error must name
    // the path the caller gave, not a link met on the way.
    fs::create_symlink("loop.b", link_dir / "loop.a");
    fs::create_symlink("loop.a", link_dir / "loop.b");
    auto s = write_file_atomically(link_dir / "loop.a", "x");
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error(), "cannot save " + (link_dir / "loop.a").string() + ": Too many levels of symbolic links");
}

TEST(SaveSafety, TheTemporaryFileIsClosedOnExecAndSpecialTargetsAreRefused) {
    test::TempDir dir;
    // The file is opened and not finished, so its temporary is still open while the descriptors
    // are examined.
    AtomicFile file(dir.path() / "song.plix");
    ASSERT_TRUE(file.open());
    int found = 0;
    // Each entry here is named after an open descriptor and links to the file behind it. That
    // gives both the number for fcntl and the name to recognise the temporary by.
    for (const auto& e : fs::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        const fs::path target = fs::read_symlink(e.path(), ec);
        if (ec || target.filename().string().find(".song.plix.tmp-") != 0) continue;
        ++found;
        EXPECT_TRUE(::fcntl(std::stoi(e.path().filename().string()), F_GETFD) & FD_CLOEXEC);
    }
    // Without this count the test would pass if the loop had recognised no temporary at all.
    EXPECT_EQ(found, 1);

    // A named pipe stands for the targets that are not regular files. The save has to refuse it
    // with a reason instead of replacing it with a plain file.
    ASSERT_EQ(::mkfifo((dir.path() / "pipe").c_str(), 0666), 0);
    auto s = write_file_atomically(dir.path() / "pipe", "x");
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error(), "cannot replace " + (dir.path() / "pipe").string() + ": not a regular file");
}


// Runs `step` in a child process, as user `uid` when given (which needs root), and returns what
// it reported.
std::string in_child(std::optional<uid_t> uid, const std::function<std::string()>& step) {
    int fds[2];
    if (::pipe(fds) != 0) return "pipe failed";
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        // The group has to change first, because after setuid the process no longer has the right
        // to change it. A failure exits with 3, which the parent reports as a failed child.
        if (uid && (::setgid(*uid) != 0 || ::setuid(*uid) != 0)) ::_exit(3);
        const std::string result = step();
        (void)!::write(fds[1], result.data(), result.size());
        ::_exit(0);
    }
    ::close(fds[1]);
    // The loop below ends when read returns 0, which needs every writing end closed: the child's
    // by its exit, the parent's by the close above.
    std::string out;
    char buf[512];
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<std::size_t>(n));
    ::close(fds[0]);
    // The wait comes after the reading, because a child with more to report than the pipe holds
    // would block until someone reads.
    int status = 0;
    ::waitpid(child, &status, 0);
    // A crash or a nonzero exit adds a prefix, so the result can match neither "saved" nor an
    // expected error.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? out : "child failed: " + out;
}

// Only text can cross the pipe from the child, so success is turned into a word as well.
std::string error_of(const Status& s) { return s ? std::string("saved") : s.error(); }

TEST(SaveSafety, FilesThatCannotBeWrittenInPlaceAreNotReplaced) {
    const bool root = ::geteuid() == 0;
    constexpr uid_t nobody = 65534;
    struct Case {
        const char* name;
        unsigned mode;
        std::optional<uid_t> owner;  // chown to, else the test's own user
        std::optional<uid_t> saver;  // saved as, else the test's own user
        AtomicWriteOptions options;
        bool saved;
        bool needs_root = false;
    };
    // Rows without a saver keep the test's own user, which may be root. Root could write a 0444
    // file in place, yet a refusal is expected there too, so the mode itself has to count. In 0464
    // the group may write but the owner may not, and that is refused as well.
    const Case cases[] = {
        {"read-only file saved by its owner", 0444, {}, {}, {}, false},
        {"read-only file of another user", 0444, nobody, {}, {}, false, true},
        {"read-only file saved by an ordinary owner", 0444, nobody, nobody, {}, false, true},
        {"writable file of another user saved by an ordinary user", 0644, {}, nobody, {}, false, true},
        {"secret file made read-only", 0400, {}, {}, {.secret = true}, false},
        {"file with group write only", 0464, {}, {}, {}, false},
        {"copy the program keeps for itself", 0444, {}, {}, {.refuse_read_only = false}, true},
        {"writable file", 0644, {}, {}, {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needs_root && !root) continue;
        test::TempDir dir;
        ::chmod(dir.path().c_str(), 0777);  // the folder never stops a save here
        const fs::path file = dir.path() / "song.plix";
        // The length is given because the constructor would otherwise stop at the zero byte: 3 + 1
        // + 5 = 9. A refused save must leave all nine bytes.
        const std::string old_text = std::string("old\0bytes", 9);
        ASSERT_TRUE(write_file_atomically(file, old_text));
        ASSERT_EQ(::chmod(file.c_str(), c.mode), 0);
        if (c.owner) {
            ASSERT_EQ(::chown(file.c_str(), *c.owner, *c.owner), 0);
        }
        const std::string got =
            in_child(c.saver, [&] { return error_of(write_file_atomically(file, "new", c.options)); });
        if (c.saved) {
            EXPECT_EQ(got, "saved");
            EXPECT_EQ(contents(file), "new");
        } else {
            EXPECT_EQ(got, "cannot write " + file.string() + ": Permission denied");
            EXPECT_EQ(contents(file), old_text);
        }
        // The mode stays the same whether the save went through or not, so the program's own 0444
        // copy is still 0444 after being replaced.
        EXPECT_EQ(mode_of(file), c.mode);
        EXPECT_EQ(listing(dir.path()), std::set<std::string>{"song.plix"});
    }

    // The project save refuses the same way, also through a link.
    test::TempDir dir;
    const fs::path file = dir.path() / "song.plix";
    ASSERT_TRUE(write_file_atomically(file, "kept"));
    ::chmod(file.c_str(), 0444);
    fs::create_symlink("song.plix", dir.path() / "link.plix");
    NoAudio pool;
    for (const auto& target : {file, dir.path() / "link.plix"}) {
        auto p = sized_project("p", 1);
        auto r = project_io::write_project(p, target.string(), pool);
        ASSERT_FALSE(r);
        // The error names the path as it was passed in, so for the link it is the link's name and
        // not song.plix.
        EXPECT_EQ(r.error(), "cannot write " + target.string() + ": Permission denied");
    }
    EXPECT_EQ(contents(file), "kept");
}

TEST(SaveSafety, NamesUpToTheLongestAFolderTakesSaveAndReadBack) {
    const std::string e_acute = "\xc3\xa9";
    // Each accented letter takes two bytes, so this ends at 125 letters in 250 bytes. Shortening
    // such a name by bytes could split a letter.
    std::string accented;
    while (accented.size() < 250) accented += e_acute;
    // A folder entry holds at most 255 bytes on common Linux file systems. The longer names leave
    // no room for the dot, ".tmp-" and the numbers, so their temporaries need a shortened stem.
    const std::string names[] = {std::string(187, 'a'), std::string(188, 'b'), std::string(236, 'c'),
                                 std::string(245, 'd') + ".plix", std::string(255, 'f'), accented};
    for (const auto& name : names) {
        SCOPED_TRACE(std::to_string(name.size()) + " bytes");
        test::TempDir dir;
        const fs::path file = dir.path() / name;
        // The first save creates the file and the second replaces it, so both paths have to cope
        // with the name.
        ASSERT_TRUE(write_file_atomically(file, "one"));
        ASSERT_TRUE(write_file_atomically(file, "two"));
        EXPECT_EQ(contents(file), "two");
        EXPECT_EQ(listing(dir.path()), std::set<std::string>{name});
    }

    // The temporary files of a long name are still told apart from those of a name that shares
    // its beginning: a killed save's is cleared, another file's live one stays.
    test::TempDir dir;
    const std::string name = std::string(250, 'g');
    // The two names differ in their last byte alone, so a stem made by merely cutting the end off
    // would be the same for both.
    const std::string sibling = std::string(249, 'g') + "h";
    const pid_t gone = ::fork();
    if (gone == 0) ::_exit(0);
    ASSERT_EQ(::waitpid(gone, nullptr, 0), gone);
    const auto own = atomic_file_detail::process_record(::getpid());
    const std::string dead = "." + atomic_file_detail::temp_stem(name) + ".tmp-" + std::to_string(gone) + "-1-0";
    const std::string other = "." + atomic_file_detail::temp_stem(sibling) + ".tmp-" + std::to_string(gone) + "-1-0";
    ASSERT_LE(dead.size() + 30, 255u);  // room left for the longest numbers
    ASSERT_NE(dead, other);
    for (const auto& n : {dead, other}) std::fclose(std::fopen((dir.path() / n).c_str(), "w"));
    // No value means that the file is not a temporary of this name at all, which is different from
    // a known owner that has died.
    EXPECT_EQ(atomic_file_detail::temp_owner_alive(name, other), std::nullopt);
    EXPECT_EQ(atomic_file_detail::temp_owner_alive(name, "." + atomic_file_detail::temp_stem(name) + ".tmp-" +
                                                             std::to_string(::getpid()) + "-" +
                                                             std::to_string(own.start) + "-5"),
              true);

    NoAudio pool;
    auto p = sized_project("a long name", 1);
    const fs::path file = dir.path() / name;
    ASSERT_TRUE(project_io::write_project(p, file.string(), pool));
    // The dead process's temporary for this name is gone. The sibling's stays although its process
    // is dead too, since a save clears the temporaries of its own target.
    EXPECT_EQ(listing(dir.path()), (std::set<std::string>{name, other}));
    auto back = project_io::read_project_file(file);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(project_io::project_text(*back), project_io::project_text(p));
}

}  // namespace
}  // namespace plix
