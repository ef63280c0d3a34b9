// zcsetup's command line: help, version, and the arguments it refuses
// before it changes anything (exit 2, the reason named).
#include <gtest/gtest.h>
#include "vztest.h"

namespace {

// Runs zcsetup.exe as a child process and judges it by its exit code and its output alone. exe()
// supplies the program's path, quoted so that a folder with spaces stays one argument, and each
// test appends its arguments before calling run_command. Help and version must end with 0, refused
// arguments with 2 and a reason.
std::string exe() { return "\"" + vzt::self_dir() + "zcsetup.exe\""; }

TEST(CommandLine, HelpAndVersion) {
    vzt::ChildResult help = vzt::run_command(exe() + " --help");
    EXPECT_EQ(help.exit_code, 0u) << help.output;
    // Only fragments are looked for, so the help may be reworded around them; the option names,
    // the exit codes and the log folder must stay.
    for (const char *part : {"--unattended TARGET", "--answers FILE", "--uninstall TARGET", "--screenshots DIR",
                             "start_menu_folder", "Exit codes: 0", " 1 ", " 2 ", " 3 ", "administrator", "display",
                             "%ProgramData%\\Zelcor\\Logs"})
        EXPECT_NE(help.output.find(part), std::string::npos) << part << " not in:\n" << help.output;
    vzt::ChildResult version = vzt::run_command(exe() + " --version");
    EXPECT_EQ(version.exit_code, 0u);
    // rfind with position 0 matches only at the very start, so the output must begin with "zcsetup
    // 7." while the rest of the version is free to change.
    EXPECT_EQ(version.output.rfind("zcsetup 7.", 0), 0u) << version.output;
}

TEST(CommandLine, RefusedBeforeAnythingIsDone) {
    const std::string dir = vzt::self_dir() + "zcsetup-args\\";
    // Clears what an interrupted run may have left, so the folder starts out empty.
    vzt::remove_tree(dir);
    CreateDirectoryA(dir.c_str(), nullptr);
    // Writes the file and returns the matching option with its leading space, ready to append to a
    // row's arguments. The calls run while the table is being built, so the files exist before the
    // first command starts.
    auto answers = [&](const char *name, const std::string &text) {
        vzt::write_file(dir + name, text);
        return " --answers \"" + dir + name + "\"";
    };
    struct Case {
        std::string args;
        const char *says;
    } cases[] = {
        {" --unattended \"\"", "the target must be a full path"},
        {" --unattended Zelcor", "the target must be a full path"},
        {" --unattended C:\\", "not the drive's root C:\\"},
        {" --unattended \\\\server\\share", "not the share's root"},
        {" --uninstall ..\\Zelcor", "the target must be a full path"},
        {" --unattended C:\\zelcor-args --answers NUL", "the answers file NUL is a device"},
        {" --unattended C:\\zelcor-args --answers con.ini", "is a device"},
        {" --unattended C:\\zelcor-args" + answers("a.ini", "components = Zelcor programs, Docs\n"),
         "unknown component \"Docs\""},
        {" --unattended C:\\zelcor-args" + answers("b.ini", "components = none\n"), "components = none leaves it out"},
        {" --unattended C:\\zelcor-args" + answers("c.ini", "components = Zelcor programs\nshortcuts = Sample Data\n"),
         "the shortcut \"Sample Data\" belongs to the component \"Sample data\""},
        {" --unattended C:\\zelcor-args" + answers("d.ini", "start_menu_folder = Zelcor\\\n"), "a trailing separator"},
        {" --answers x.ini --screenshots C:\\shots", "usage:"},
        {" --bogus", "usage:"},
    };
    for (const Case &c : cases) {
        vzt::ChildResult r = vzt::run_command(exe() + c.args);
        // EXPECT rather than ASSERT: a failing row must not skip the remaining ones or the cleanup
        // after the loop.
        EXPECT_EQ(r.exit_code, 2u) << c.args << "\n" << r.output;
        EXPECT_NE(r.output.find(c.says), std::string::npos) << c.args << " said:\n" << r.output;
    }
    vzt::remove_tree(dir);
}

} // namespace
