// cds-host handed hostile paths, files and signals, run as a user runs it: every case
// checks the exit status, the message, that the files around it are as they were (nothing
// replaced, emptied or left behind), and that it ended before a generous deadline - a hung
// cds-host is killed and the case fails. Device nodes appear only as stand-ins inside a
// private mount namespace of the test's own; those cases are skipped where `unshare -rm`
// is refused.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <thread>

#include "bounded_run.h"
#include "e2e_rig.h"
#include "session_rows.h"
#include "store/sqlite_db.h"
#include "temp_dir.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string kHost = std::string(CDS_TEST_BIN_DIR) + "/cds-host";

bool privateNamespaces() {
    return std::system("unshare -rm true >/dev/null 2>&1") == 0;
}

// A folder of the case's own with the example trace and parameter file in it.
class Scratch {
  public:
    Scratch() {
        fs::copy_file(examplesDir() + "/demo_trace.log", trace);
        fs::copy_file(examplesDir() + "/can_parameters.csv", params);
    }
    std::string file(const std::string& name) const { return m_dir.file(name); }
    std::string write(const std::string& name, const std::string& text) const {
        return m_dir.write(name, text);
    }
    std::string fifo(const std::string& name) const {
        const std::string path = file(name);
        EXPECT_EQ(mkfifo(path.c_str(), 0600), 0) << path;
        return path;
    }
    std::string folder(const std::string& name) const {
        fs::create_directories(file(name));
        return file(name);
    }
    std::string socket(const std::string& name) const {
        const std::string path = file(name);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        EXPECT_LT(path.size(), sizeof address.sun_path) << path;
        path.copy(address.sun_path, sizeof address.sun_path - 1);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        EXPECT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        ::close(fd);
        return path;
    }
    std::string hardLink(const std::string& target, const std::string& name) const {
        fs::create_hard_link(target, file(name));
        return file(name);
    }
    std::string symlink(const std::string& target, const std::string& name) const {
        fs::create_symlink(target, file(name));
        return file(name);
    }
    const std::string& path() const { return m_dir.path(); }

  private:
    testsupport::TempDir m_dir;

  public:
    const std::string trace = file("trace.log");
    const std::string params = file("params.csv");
};

// What stands in a folder: each entry's kind, and a regular file's bytes or a link's target.
using Snapshot = std::map<std::string, std::string>;

Snapshot snapshot(const std::string& folder) {
    Snapshot entries;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
        const std::string name = fs::relative(entry.path(), folder).string();
        const fs::file_status status = entry.symlink_status();
        std::string& description = entries[name];
        description = std::to_string(static_cast<int>(status.type())) + ":";
        if (fs::is_symlink(status)) {
            description += fs::read_symlink(entry.path()).string();
        } else if (fs::is_regular_file(status)) {
            description += testsupport::ReadFile(entry.path().string());
        }
    }
    return entries;
}

// How often the session was marked ended (the data source may end it more than once).
int64_t sessionEnded(const std::string& path) {
    host::Database db(path, host::Database::Mode::ReadOnly);
    host::Statement ended = db.prepare("SELECT ended FROM session");
    return ended.step() ? ended.columnInt(0) : -1;
}

std::string replayOf(const std::string& trace, const std::string& params, const std::string& out,
                     const std::string& more = "") {
    return "replay " + trace + " --params " + params + " --out " + out +
           " --drivers " CDS_TEST_DRIVER_DIR " --max" + more;
}

struct EdgeCase {
    const char* name;
    // The words after cds-host, after what the case put in its folder.
    std::function<std::string(const Scratch&)> arguments;
    int exitCode;
    std::string message;  // in what cds-host printed; "%s" stands for the case's folder
};

std::string expanded(std::string text, const std::string& folder) {
    for (size_t at; (at = text.find("%s")) != std::string::npos;) {
        text.replace(at, 2, folder);
    }
    return text;
}

// Runs each case in a folder of its own, from that folder, and checks that nothing in it
// changed: a refusal replaces, empties and leaves behind nothing.
void runUnchanged(const std::vector<EdgeCase>& cases, const std::string& prefix = "") {
    for (const EdgeCase& c : cases) {
        SCOPED_TRACE(c.name);
        Scratch scratch;
        const std::string arguments = c.arguments(scratch);
        const Snapshot before = snapshot(scratch.path());
        const BoundedRun run = runBounded("cd " + scratch.path() + " && " + prefix + " exec " +
                                          kHost + " " + arguments);
        EXPECT_FALSE(run.hung) << arguments;
        EXPECT_EQ(run.exitCode, c.exitCode) << arguments << "\n" << run.out << run.err;
        EXPECT_NE((run.out + run.err).find(expanded(c.message, scratch.path())), std::string::npos)
            << run.out << run.err;
        EXPECT_EQ(snapshot(scratch.path()), before);
    }
}

TEST(HostEdgesE2E, AnOutputThatMustNotBeReplacedIsRefused) {
    const std::vector<EdgeCase> cases = {
        {"--out the trace",
         [](const Scratch& s) { return replayOf(s.trace, s.params, s.trace, " --force"); }, 2,
         "will not replace '%s/trace.log': it is the trace this command reads"},
        {"--out the parameter file",
         [](const Scratch& s) { return replayOf(s.trace, s.params, s.params, " --force"); }, 2,
         "will not replace '%s/params.csv': it is the parameter file this command reads"},
        {"--out a hard link to the trace",
         [](const Scratch& s) {
             return replayOf(s.trace, s.params, s.hardLink(s.trace, "linked.sqlite"), " --force");
         },
         2, "will not replace '%s/linked.sqlite': it is the trace this command reads"},
        {"--out the trace by another spelling",
         [](const Scratch&) {
             return replayOf("trace.log", "params.csv", "./trace.log", " --force");
         },
         2, "will not replace './trace.log': it is the trace this command reads"},
        {"--out a symbolic link",
         [](const Scratch& s) {
             return replayOf(s.trace, s.params, s.symlink(s.trace, "link.sqlite"), " --force");
         },
         2, "will not replace '%s/link.sqlite': it is a symbolic link"},
        {"--out a FIFO",
         [](const Scratch& s) { return replayOf(s.trace, s.params, s.fifo("fifo"), " --force"); },
         2, "will not replace '%s/fifo': it is a FIFO, not a regular file"},
        {"--out a FIFO without --force",
         [](const Scratch& s) { return replayOf(s.trace, s.params, s.fifo("fifo")); }, 2,
         "'%s/fifo' exists (use --force to replace it)"},
        {"--out a folder",
         [](const Scratch& s) { return replayOf(s.trace, s.params, s.folder("dir"), " --force"); },
         2, "will not replace '%s/dir': it is a folder"},
        {"--out a socket",
         [](const Scratch& s) { return replayOf(s.trace, s.params, s.socket("sock"), " --force"); },
         2, "will not replace '%s/sock': it is a socket, not a regular file"},
        {"--out whose -wal companion is the trace",
         [](const Scratch& s) {
             s.hardLink(s.trace, "s.sqlite-wal");
             return replayOf(s.trace, s.params, s.file("s.sqlite"), " --force");
         },
         2, "will not replace '%s/s.sqlite-wal': it is the trace this command reads"},
        {"--out whose disk reserve is a FIFO",
         [](const Scratch& s) {
             s.fifo("s.sqlite-reserve");
             return replayOf(s.trace, s.params, s.file("s.sqlite"));
         },
         2, "will not replace '%s/s.sqlite-reserve': it is a FIFO, not a regular file"},
        {"--out the plug-in",
         [](const Scratch& s) {
             fs::copy_file(std::string(CDS_TEST_BIN_DIR) + "/CANDataSource.so", s.file("p.so"));
             return replayOf(s.trace, s.params, s.file("p.so"),
                             " --force --plugin " + s.file("p.so"));
         },
         2, "will not replace '%s/p.so': it is the plug-in this command reads"},
        {"--out a lock that holds data",
         [](const Scratch& s) {
             s.write("s.sqlite-lock", "mine");
             return replayOf(s.trace, s.params, s.file("s.sqlite"), " --force");
         },
         2, "will not replace '%s/s.sqlite-lock': it holds data, so it is no lock of cds-host"},
        {"record --out the profile's parameter file",
         [](const Scratch& s) {
             s.write("profile.ini", "[CANDataSource]\nCSV File Path=" + s.params + "\n");
             return "record --duration 1 --force --out " + s.params;
         },
         2, "will not replace '%s/params.csv': it is the parameter file this command reads"},
        {"import-dbc appending to its own DBC file",
         [](const Scratch& s) {
             s.write("a.dbc", "BO_ 256 A: 8 X\n SG_ S : 0|8@1+ (1,0) [0|0] \"\" X\n");
             return "import-dbc a.dbc >>a.dbc";
         },
         2, "will not write onto the standard output: it is a DBC file this command reads"},
    };
    runUnchanged(cases, "CDS_PROFILE=profile.ini");
}

// export and plot replace what they write, but only regular files that are not the
// session they read, and never wait on a FIFO.
TEST(HostEdgesE2E, ExportAndPlotWriteOnlyRegularFilesThatAreNotTheSession) {
    Scratch recorded;
    const std::string session = recorded.file("s.sqlite");
    const BoundedRun made =
        runBounded(kHost + " " + replayOf(recorded.trace, recorded.params, session));
    ASSERT_EQ(made.exitCode, 0) << made.out << made.err;
    const auto withSession = [session](const Scratch& s) {
        fs::copy_file(session, s.file("s.sqlite"));
        return s.file("s.sqlite");
    };
    const std::vector<EdgeCase> cases = {
        {"export --csv into the folder holding the session as events.csv",
         [&](const Scratch& s) {
             fs::copy_file(session, s.file("events.csv"));
             return "export " + s.file("events.csv") + " --csv " + s.path();
         },
         2, "will not replace '%s/events.csv': it is the session file this command reads"},
        {"export --wide onto the session",
         [&](const Scratch& s) {
             return "export " + withSession(s) + " --wide " + s.file("s.sqlite");
         },
         2, "it is the session file this command reads"},
        {"export --csv with a FIFO named laps.csv",
         [&](const Scratch& s) {
             s.folder("out");
             s.fifo("out/laps.csv");
             return "export " + withSession(s) + " --csv " + s.file("out");
         },
         2, "will not replace '%s/out/laps.csv': it is a FIFO, not a regular file"},
        {"plot onto the session",
         [&](const Scratch& s) {
             return "plot " + withSession(s) + " --channels EngineSpeed --png " +
                    s.file("s.sqlite");
         },
         2, "it is the session file this command reads"},
        {"plot onto a FIFO",
         [&](const Scratch& s) {
             return "plot " + withSession(s) + " --channels EngineSpeed --png " + s.fifo("p.png");
         },
         2, "will not replace '%s/p.png': it is a FIFO, not a regular file"},
        {"export --from after --to",
         [&](const Scratch& s) {
             return "export " + withSession(s) + " --wide x.csv --from 3 --to 1";
         },
         2, "--from 3 lies after --to 1: the window holds no time"},
        {"plot --from after --to",
         [&](const Scratch& s) {
             return "plot " + withSession(s) +
                    " --channels EngineSpeed --png x.png --from 3 --to 1";
         },
         2, "--from 3 lies after --to 1"},
    };
    runUnchanged(cases);
}

TEST(HostEdgesE2E, AnInputThatIsNoRegularFileOrNoDbcIsRefusedWithItsName) {
    const std::vector<EdgeCase> cases = {
        {"replay a FIFO",
         [](const Scratch& s) { return replayOf(s.fifo("t.log"), s.params, s.file("o.sqlite")); },
         1, "cannot read trace %s/t.log: it is a FIFO, not a regular file"},
        {"replay a folder",
         [](const Scratch& s) {
             return replayOf(s.folder("traces"), s.params, s.file("o.sqlite"));
         },
         1, "cannot read trace %s/traces: it is a folder, not a file"},
        {"--params a FIFO",
         [](const Scratch& s) { return replayOf(s.trace, s.fifo("p.csv"), s.file("o.sqlite")); }, 1,
         "cannot read parameter file %s/p.csv: it is a FIFO, not a regular file"},
        {"--params a folder",
         [](const Scratch& s) { return replayOf(s.trace, s.folder("p"), s.file("o.sqlite")); }, 1,
         "cannot read parameter file %s/p: it is a folder, not a file"},
        {"--dbc a folder",
         [](const Scratch& s) {
             return "replay " + s.trace + " --dbc " + s.folder("dbc") + " --out " +
                    s.file("o.sqlite") + " --drivers " CDS_TEST_DRIVER_DIR;
         },
         1, "cannot read DBC file %s/dbc: it is a folder, not a file"},
        {"import-dbc a FIFO", [](const Scratch& s) { return "import-dbc " + s.fifo("a.dbc"); }, 1,
         "cannot read DBC file %s/a.dbc: it is a FIFO, not a regular file"},
        {"import-dbc an empty file",
         [](const Scratch& s) { return "import-dbc " + s.write("empty.dbc", ""); }, 1,
         "%s/empty.dbc: no message definition (BO_) in it"},
        {"import-dbc random bytes",
         [](const Scratch& s) {
             std::string bytes;
             for (int i = 0; i < 4096; ++i) {
                 bytes += static_cast<char>((i * 7919 + 13) % 251 + 1);
             }
             return "import-dbc " + s.write("random.dbc", bytes);
         },
         1, "%s/random.dbc: "},
        {"import-dbc a file of attributes and comments only",
         [](const Scratch& s) {
             return "import-dbc " +
                    s.write("defs.dbc",
                            "VERSION \"\"\nBS_:\nBU_: A\nBA_DEF_ BO_ \"GenMsgCycleTime\" "
                            "INT 0 10000;\nCM_ \"only a comment\";\n");
         },
         1, "%s/defs.dbc: no message definition (BO_) in it"},
        {"import-dbc a diagnostic log",
         [](const Scratch& s) {
             return "import-dbc " +
                    s.write("CANDataSource.txt",
                            "\r\nFri Dec 04 2026 20:11:44.007 CAN data source logging start for "
                            "PCAN card\r\nFri Dec 04 2026 20:11:45.100 Error: closing");
         },
         1, "%s/CANDataSource.txt: no message definition (BO_) in it"},
        {"import-dbc a folder", [](const Scratch& s) { return "import-dbc " + s.folder("d.dbc"); },
         1, "cannot read DBC file %s/d.dbc: it is a folder, not a file"},
        {"adapters with a FIFO as CDS_SOCKETCAN_CONFIG",
         [](const Scratch& s) {
             s.fifo("socketcan.ini");
             return "adapters";
         },
         0, "the configuration cannot be used: socketcan.ini: it is a FIFO, not a regular file"},
    };
    runUnchanged(cases, "CDS_SOCKETCAN_CONFIG=socketcan.ini");
}

// The stand-ins: a tmpfs of the namespace's own with /dev/null and /dev/zero bound onto
// files in it, so no device of the machine is named, let alone replaced.
TEST(HostEdgesE2E, DeviceNodesAreNeverReplacedNorReadWithoutEnd) {
    if (!privateNamespaces()) {
        GTEST_SKIP() << "no private mount namespace here (unshare -rm refused): the device "
                        "cases are not run";
    }
    const struct {
        const char* name;
        std::string arguments;  // "$d" is the stand-in folder
        int exitCode;
        std::string message;
    } cases[] = {
        {"--out a device, --force",
         replayOf("$d/trace.log", "$d/params.csv", "$d/null", " --force"), 2,
         "will not replace '$d/null': it is a device, not a regular file"},
        {"replay an endless device", replayOf("$d/zero", "$d/params.csv", "$d/o.sqlite"), 1,
         "cannot read trace $d/zero: it is a device, not a regular file"},
        {"--params an endless device", replayOf("$d/trace.log", "$d/zero", "$d/o.sqlite"), 1,
         "cannot read parameter file $d/zero: it is a device, not a regular file"},
        {"import-dbc an endless device", "import-dbc $d/zero", 1,
         "cannot read DBC file $d/zero: it is a device, not a regular file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Scratch scratch;
        const std::string d = scratch.folder("d");
        const std::string script = scratch.write(
            "in-namespace.sh",
            "d=" + d +
                "\nmount -t tmpfs tmpfs $d || exit 97\n"
                "cp " +
                scratch.trace + " " + scratch.params +
                " $d/ && touch $d/null $d/zero &&\n"
                "mount --bind /dev/null $d/null && mount --bind /dev/zero $d/zero || exit 98\n" +
                kHost + " " + c.arguments + " >" + scratch.file("out") +
                " 2>&1\nstatus=$?\n"
                "[ -c $d/null ] && [ -c $d/zero ] || exit 96\n"
                "[ \"$(ls $d | tr '\\n' ' ')\" = 'null params.csv trace.log zero ' ] || exit 95\n"
                "exit $status\n");
        const BoundedRun run = runBounded("unshare -rm sh " + script, 60s);
        const std::string output = testsupport::ReadFile(scratch.file("out"));
        EXPECT_FALSE(run.hung);
        EXPECT_EQ(run.exitCode, c.exitCode) << output << run.err;
        std::string message = c.message;
        for (size_t at; (at = message.find("$d")) != std::string::npos;) {
            message.replace(at, 2, d);
        }
        EXPECT_NE(output.find(message), std::string::npos) << output;
    }
}

// A second cds-host into the same session file is refused while the first records; the
// first one's session is whole.
TEST(HostEdgesE2E, ASessionBeingRecordedIsNeverReplaced) {
    Scratch scratch;
    const std::string out = scratch.file("s.sqlite");
    // Real time: the demo trace plays four seconds, time enough for the second start.
    BoundedRun first;
    std::thread recording([&] {
        first = runBounded(kHost + " replay " + scratch.trace + " --params " + scratch.params +
                           " --out " + out + " --drivers " CDS_TEST_DRIVER_DIR);
    });
    for (int i = 0; i < 500 && !fs::exists(out); ++i) {
        std::this_thread::sleep_for(10ms);
    }
    const BoundedRun second =
        runBounded(kHost + " " + replayOf(scratch.trace, scratch.params, out, " --force"));
    recording.join();
    EXPECT_EQ(second.exitCode, 2) << second.out << second.err;
    EXPECT_NE(
        second.err.find("will not replace '" + out + "': another cds-host is recording into it"),
        std::string::npos)
        << second.err;
    ASSERT_EQ(first.exitCode, 0) << first.out << first.err;
    // Every sample the first replay counted is in the file it wrote.
    const std::unique_ptr<host::Database> db = testsupport::openSessionRows(out);
    host::Statement samples = db->prepare("SELECT COUNT(*) FROM samples WHERE raw IS NOT NULL");
    ASSERT_TRUE(samples.step());
    EXPECT_NE(first.out.find("stored:      " + std::to_string(samples.columnInt(0)) + " samples"),
              std::string::npos)
        << first.out;
    EXPECT_GT(sessionEnded(out), 0);
    EXPECT_FALSE(fs::exists(out + "-lock"));
}

constexpr const char* kRealtimeReplay =
    "pacing = realtime\n"
    "map.can0 = 0\nmap.can1 = 1\n"
    "[Pcan_pcc]\ninterface = can0\n"
    "[Pcan_2pcc]\ninterface = can1\n";

// A FIFO in the log's place would hold the writer for good; a link, the folder's or the
// file's own, would carry the lines into another file. The line is lost instead.
TEST(HostEdgesE2E, TheDiagnosticLogGoesOnlyIntoAPlainFileOfItsOwn) {
    const struct {
        const char* name;
        std::function<void(Rig&)> plant;
        std::function<void(const Rig&)> expectUntouched;
    } cases[] = {
        {"a FIFO as the log",
         [](Rig& rig) {
             ASSERT_EQ(mkfifo(rig.file("host/log/CANDataSource.txt").c_str(), 0600), 0);
         },
         [](const Rig& rig) { EXPECT_TRUE(fs::is_fifo(rig.file("host/log/CANDataSource.txt"))); }},
        {"a hard link as the log",
         [](Rig& rig) {
             fs::create_hard_link(rig.write("victim.txt", "untouched"),
                                  rig.file("host/log/CANDataSource.txt"));
         },
         [](const Rig& rig) {
             EXPECT_EQ(testsupport::ReadFile(rig.file("victim.txt")), "untouched");
         }},
        {"a symbolic link as the log folder",
         [](Rig& rig) {
             fs::remove(rig.file("host/log"));
             fs::create_directories(rig.file("elsewhere"));
             fs::create_directory_symlink(rig.file("elsewhere"), rig.file("host/log"));
         },
         [](const Rig& rig) { EXPECT_TRUE(fs::is_empty(rig.file("elsewhere"))); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.usePcanCard();
        rig.simulate("trace = " + examplesDir() + "/demo_trace.log\n" + kRealtimeReplay);
        c.plant(rig);
        const BoundedRun run =
            runBounded(kHost + " record --duration 2 --out " + rig.sessionPath());
        EXPECT_FALSE(run.hung);
        EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
        c.expectUntouched(rig);
        EXPECT_GT(rig.count("SELECT COUNT(*) FROM samples WHERE channel_id < 65000"), 0);
    }
}

// After a refused start the host says why, looking where the data source looks: it loads
// no library (a bare name would let an empty entry of LD_LIBRARY_PATH find one planted in
// the current folder) and opens the parameter file only as a regular file.
TEST(HostEdgesE2E, TheStartDiagnosisLoadsNoLibraryAndWaitsOnNoFile) {
    for (const char* searchPath : {":", "::/nowhere", "/nowhere:"}) {
        SCOPED_TRACE(searchPath);
        Rig rig;
        rig.usePcanCard();
        Scratch here;
        fs::copy_file(CDS_TEST_PLANTED_LIBRARY, here.file("Pcan_pcc.so"));
        rig.setting("CSV File Path", here.fifo("fifo.csv"));
        const BoundedRun run =
            runBounded("cd " + here.path() + " && LD_LIBRARY_PATH=" + searchPath +
                       " CDS_DRIVER_PATH=" + here.folder("no-drivers") +
                       " CDS_PLANTED_MARKER=" + here.file("marker") + " exec " + kHost +
                       " record --duration 5 --out " + rig.sessionPath());
        EXPECT_FALSE(run.hung);
        EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
        EXPECT_NE(run.err.find("cannot read parameter file " + here.file("fifo.csv") +
                               ": it is a FIFO, not a regular file"),
                  std::string::npos)
            << run.err;
        EXPECT_NE(
            run.err.find("driver library Pcan_pcc.so not found in " + here.file("no-drivers")),
            std::string::npos)
            << run.err;
        EXPECT_FALSE(fs::exists(here.file("marker"))) << "the planted library was loaded";
    }
}

// What a recording leaves beside its session file and in the temporary folder: nothing
// but the file itself.
void expectNothingLeftBehind(const Scratch& scratch, const std::string& session) {
    EXPECT_FALSE(fs::exists(session + "-reserve"));
    EXPECT_FALSE(fs::exists(session + "-lock"));
    EXPECT_TRUE(fs::is_empty(scratch.file("tmp"))) << "the replay's scratch folder is left";
}

TEST(HostEdgesE2E, SignalsEndTheCommandThroughItsNormalPath) {
    {
        SCOPED_TRACE("Ctrl-C while a trace without end is read");
        Scratch scratch;
        const std::string big = scratch.file("big.log");
        std::ofstream(big).close();
        fs::resize_file(big, uint64_t{16} << 30);  // sparse: zeros without a line end
        const std::string out = scratch.file("s.sqlite");
        BoundedCommand command;
        command.shell = "exec " + kHost + " " + replayOf(big, scratch.params, out);
        command.signal = SIGINT;
        command.signalAfter = 1500ms;
        const BoundedRun run = runBounded(command);
        EXPECT_FALSE(run.hung);
        EXPECT_EQ(run.exitCode, 130) << run.out << run.err;
        EXPECT_NE(run.err.find("interrupted before the replay began; nothing was written"),
                  std::string::npos)
            << run.err;
        EXPECT_FALSE(fs::exists(out));
        EXPECT_FALSE(fs::exists(out + "-lock"));
    }
    {
        SCOPED_TRACE("SIGHUP while a replay records");
        Scratch scratch;
        const std::string out = scratch.file("s.sqlite");
        scratch.folder("tmp");
        BoundedCommand command;
        command.shell = "TMPDIR=" + scratch.file("tmp") + " exec " + kHost + " replay " +
                        scratch.trace + " --params " + scratch.params + " --out " + out +
                        " --drivers " CDS_TEST_DRIVER_DIR;
        command.signal = SIGHUP;
        command.signalOnceExists = out;
        command.signalAfter = 500ms;
        const BoundedRun run = runBounded(command);
        EXPECT_FALSE(run.hung);
        EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
        EXPECT_NE(run.out.find("\nReplay of " + scratch.trace), std::string::npos) << run.out;
        EXPECT_GT(sessionEnded(out), 0);
        expectNothingLeftBehind(scratch, out);
    }
    {
        SCOPED_TRACE("the reader of the output goes away");
        Scratch scratch;
        const std::string out = scratch.file("s.sqlite");
        scratch.folder("tmp");
        const BoundedRun run =
            runBounded("{ TMPDIR=" + scratch.file("tmp") + " " + kHost + " " +
                       replayOf(scratch.trace, scratch.params, out) + "; echo $? >" +
                       scratch.file("status") + "; } | head -c 1 >/dev/null");
        EXPECT_FALSE(run.hung);
        EXPECT_EQ(testsupport::ReadFile(scratch.file("status")), "0\n") << run.err;
        EXPECT_GT(sessionEnded(out), 0);
        expectNothingLeftBehind(scratch, out);
    }
}

// A session file that stops taking data, under a file-size limit (EFBIG; SIGXFSZ would end
// cds-host without a word) or on a full disk: the command stops, says so, marks it in the
// summary and exits 1; what was written stays readable and the session is marked ended.
// A trace whose samples fill far more than `kFileSizeLimit` below, however compactly the
// session stores them: two messages every 10 ms, with changing values.
std::string longTrace(const Scratch& scratch) {
    std::string text;
    for (int i = 0; i < 100000; ++i) {
        char line[96];
        std::snprintf(line, sizeof line, "(%d.%06d) can%d %X#%016llX\n", 1000 + i / 200,
                      (i % 200) * 5000, i % 2, i % 2 == 0 ? 0x100 : 0x200,
                      static_cast<unsigned long long>(i) * 0x9E3779B97F4A7C15ull);
        text += line;
    }
    return scratch.write("long.log", text);
}

TEST(HostEdgesE2E, ASessionFileThatStopsTakingDataEndsTheCommandWithAMessage) {
    const std::string stopped = "the session file stopped taking data: ";
    const std::string endedEarly = "  ended early: ";
    // Room for the session's definitions, not for the demo trace's samples.
    constexpr uint64_t kFileSizeLimit = 256 * 1024;
    {
        SCOPED_TRACE("replay under a file-size limit");
        Scratch scratch;
        const std::string out = scratch.file("s.sqlite");
        BoundedCommand command;
        command.shell = "exec " + kHost + " " + replayOf(longTrace(scratch), scratch.params, out);
        command.fileSizeLimit = kFileSizeLimit;
        const BoundedRun run = runBounded(command);
        EXPECT_EQ(run.signal, 0);
        EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
        EXPECT_NE(run.err.find(stopped +
                               "disk I/O error (files are limited to 262144 bytes here: "
                               "ulimit -f) (" +
                               out + ")"),
                  std::string::npos)
            << run.err;
        EXPECT_NE(run.out.find(endedEarly), std::string::npos) << run.out;
        EXPECT_NE(run.out.find(stopped), std::string::npos) << run.out;
        EXPECT_GT(sessionEnded(out), 0);
    }
    {
        SCOPED_TRACE("record under a file-size limit");
        Rig rig;
        rig.usePcanCard();
        rig.simulate("trace = " + examplesDir() + "/demo_trace.log\n" + kRealtimeReplay);
        BoundedCommand command;
        command.shell = "exec " + kHost + " record --duration 20 --out " + rig.sessionPath();
        command.fileSizeLimit = kFileSizeLimit;
        const BoundedRun run = runBounded(command);
        EXPECT_EQ(run.signal, 0);
        EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
        EXPECT_NE(run.err.find(stopped), std::string::npos) << run.err;
        EXPECT_GT(sessionEnded(rig.sessionPath()), 0);
    }
    if (!privateNamespaces()) {
        GTEST_SKIP() << "no private mount namespace here (unshare -rm refused): the full-disk "
                        "replay is not run";
    }
    {
        SCOPED_TRACE("replay onto a full disk");
        Scratch scratch;
        const std::string small = scratch.folder("small");
        const std::string script = scratch.write(
            "on-small-disk.sh", "mount -t tmpfs -o size=384k tmpfs " + small +
                                    " || exit 97\n\"$@\"\n"
                                    "status=$?\ncp " +
                                    small + "/s.sqlite* " + scratch.path() + "/\nexit $status\n");
        const BoundedRun run =
            runBounded("unshare -rm sh " + script + " " + kHost + " " +
                       replayOf(longTrace(scratch), scratch.params, small + "/s.sqlite"));
        EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
        EXPECT_NE(run.err.find(stopped + "database or disk is full (" + small + "/s.sqlite)"),
                  std::string::npos)
            << run.err;
        EXPECT_NE(run.out.find(endedEarly), std::string::npos) << run.out;
        EXPECT_NE(run.out.find(stopped), std::string::npos) << run.out;
        EXPECT_GT(sessionEnded(scratch.file("s.sqlite")), 0);
    }
}

// Frames whose time stamps go back are replayed at the time before them and counted by
// reason, as skipped lines are.
TEST(HostEdgesE2E, TheReplaySummaryCountsFramesThatGoBackInTime) {
    Scratch scratch;
    std::string trace = "(100.000000) can0 100#0000000000000000\n";
    for (int i = 1; i <= 10; ++i) {
        trace += "(100." + std::to_string(100 + i) + "000) can0 100#0000000000000000\n";
        trace += "(100.050000) can0 100#0000000000000000\n";  // back to 50 ms
    }
    trace += "(99.000000) can0 100#0000000000000000\n";  // before the first frame
    const BoundedRun run = runBounded(
        kHost + " " +
        replayOf(scratch.write("back.log", trace), scratch.params, scratch.file("s.sqlite")));
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("  time stamps: 10 earlier than the frame before, 1 earlier than the "
                           "first frame (each replayed at the time before it)"),
              std::string::npos)
        << run.out;
}

// The 65000th parameter would be channel 65000, the first statistics channel.
TEST(HostEdgesE2E, AParameterFileWithMoreParametersThanChannelIdsIsRefused) {
    Scratch scratch;
    std::string csv = "Bus,A\nCAN ID,,,,,Name,,,,,,,,,,,,,,,,,Rate\n";
    for (int i = 0; i < 65000; ++i) {
        csv += (i == 0 ? "0x100" : "") + std::string(",,,,,P") + std::to_string(i) +
               ",0,8,,NO,NO,,1,0,,%d,,0,255,,0,0,10,\n";
    }
    const BoundedRun run = runBounded(
        kHost + " " +
        replayOf(scratch.trace, scratch.write("many.csv", csv), scratch.file("s.sqlite")));
    EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
    EXPECT_NE(
        run.err.find("ERROR in csv file: more than 64999 parameters (row of parameter P64999); "
                     "channel ids from 65000 on are the data source's statistics channels"),
        std::string::npos)
        << run.err;
    EXPECT_FALSE(fs::exists(scratch.file("s.sqlite")));
}

// Repeated signal names are made unique in one pass: 50,000 of one name in one message took
// minutes when each repeat counted up through the names before it; the deadline, many
// times what one pass needs, kills a run that still does.
TEST(HostEdgesE2E, ManyRepeatsOfOneSignalNameImportInOnePass) {
    Scratch scratch;
    std::string dbc = "BO_ 256 Big: 8 X\n";
    for (int i = 0; i < 50000; ++i) {
        dbc += " SG_ Same : 0|8@1+ (1,0) [0|0] \"\" X\n";
    }
    const BoundedRun run = runBounded(
        kHost + " import-dbc " + scratch.write("big.dbc", dbc) + " >" + scratch.file("out.csv"),
        120s);
    EXPECT_FALSE(run.hung);
    EXPECT_EQ(run.exitCode, 0) << run.err.substr(0, 2000);
    const std::string csv = testsupport::ReadFile(scratch.file("out.csv"));
    // "Same", "Same_Big", then "Same_Big_2" up to "Same_Big_49999".
    EXPECT_NE(csv.find(",Same_Big_49999,"), std::string::npos);
    EXPECT_EQ(csv.find(",Same_Big_50000,"), std::string::npos);
}

}  // namespace
}  // namespace e2e
