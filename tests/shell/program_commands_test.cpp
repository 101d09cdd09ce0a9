/*
 * Drives saving, replacing and loading of programs through real files, with and without libraries,
 * links and compressed copies. Each program is one line carrying a small number, its tag:
 * save_tagged writes it, a load brings a file back into the workspace, and loaded_tag then tells
 * which of several candidate files was taken. Failures are compared as numbers through error_of,
 * where 0 means that none was raised. The environment, the current directory and the run-time's
 * globals are shared by the whole process, so the order of setting, re-reading and restoring them
 * matters.
 */
#include <fcntl.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <filesystem>
#include <fstream>

#include "base/host_services.h"
#include "files/file_links.h"
#include "interp/registers.h"
#include "store/program_library.h"
#include "support/program_files_level.h"

namespace progfile_test {
namespace {

using qrt_test::error_of;

class ProgramCommands : public ProgramFiles {
 protected:
  void TearDown() override {
    // Loads leave libraries in use, so they are released before the base fixture takes down the
    // rest.
    uLIBfree();
    ProgramFiles::TearDown();
  }
  // Saves a one-line program whose line carries tag.
  static void save_tagged(const std::string& name, int tag) {
    clear_to_empty_level();
    enter(10, tag);
    // The 0 saves the program without its variables. A file already there is an error, so a test
    // needs a new name for each call.
    uDOsaveit(0, name);
  }
  // The tag of the first line of the program in the workspace.
  static int loaded_tag() {
    const Picture p = picture();
    // An empty workspace gives -1, which no saved tag equals, so a load that brought nothing in
    // cannot pass for a good one.
    return p.code.empty() ? -1 : p.code[0][2];
  }
};

TEST_F(ProgramCommands, SaveFollowsExtensionCaseAndFirstProgramDirectory) {
  const std::string p1 = sub("p1"), p2 = sub("p2");
  setenv("BBEXTN", ".bb", 1);
  // The leading ":" makes an empty first entry. It is passed over: the saves below land in p1, the
  // first directory named.
  setenv("BBPROGS", (":" + p1 + ":" + p2).c_str(), 1);
  // The extension and the letter case are taken over by these calls, so a changed variable needs
  // its call again, as for BBCASE below.
  read_extension_setting();
  read_case_setting();
  save_tagged("Abc", 1);
  EXPECT_TRUE(exists(p1 + "/abc.bb"));
  EXPECT_STREQ(uUprognam(), "abc.bb");
  save_tagged("Def.BB", 2);  // the extension is there already, in any case
  EXPECT_TRUE(exists(p1 + "/def.bb"));
  setenv("BBCASE", "U", 1);
  read_case_setting();
  save_tagged("ghi", 3);
  // The folding covers the extension too: "ghi" with ".bb" becomes "GHI.BB".
  EXPECT_TRUE(exists(p1 + "/GHI.BB"));
  // An explicit path takes no extension, case or directory.
  save_tagged("!" + path("Plain"), 4);
  // BBEXTN, BBPROGS and BBCASE=U are all still set here, so an unchanged "Plain" shows that "!"
  // bypasses the three of them.
  EXPECT_TRUE(exists(path("Plain")));
}

TEST_F(ProgramCommands, SaveRefusesAnExistingFileAndReplaceKeepsABackup) {
  const std::string file = path("x.bb");
  save_tagged("!" + file, 1);
  const Bytes first = read_file(file);
  clear_to_empty_level();
  // A tag other than the file's makes an overwrite visible, both in the bytes compared and in the
  // program loaded later.
  enter(10, 2);
  EXPECT_EQ(error_of([&] { uDOsaveit(0, "!" + file); }), -9);
  EXPECT_EQ(read_file(file), first);

  // The backup extension takes the place of the file's own: "x.bb" is kept as "x.bak", not as
  // "x.bb.bak".
  glob_set_text(kGlobBackupAt, kGlobBackupMax, "bak");
  EXPECT_EQ(error_of([&] { uREPLACEit("!" + file, 0); }), 0);
  EXPECT_EQ(read_file(path("x.bak")), first);
  load_program("!" + file);
  EXPECT_EQ(loaded_tag(), 2);
  // Without a backup extension, REPLACE only overwrites.
  glob_set_text(kGlobBackupAt, kGlobBackupMax, "");
  enter(10, 3);
  EXPECT_EQ(error_of([&] { uREPLACEit("!" + file, 0); }), 0);
  // The backup still holds tag 1. Had this REPLACE made one as well, it would hold tag 2.
  EXPECT_EQ(read_file(path("x.bak")), first);
  load_program("!" + file);
  EXPECT_EQ(loaded_tag(), 3);
}

TEST_F(ProgramCommands, SaveAndReplaceErrors) {
  struct Case {
    const char* what;
    bool with_program;
    std::string name;
    bool replace;
    int error;
  };
  const Case cases[] = {
      {"empty program", false, "!" + path("e"), false, 9173},
      {"empty program replaced", false, "!" + path("e"), true, 9173},
      {"missing directory", true, "!" + path("none/prog"), false, -43},
      {"missing directory replaced", true, "!" + path("none/prog"), true, -43},
      {"path under a file", true, "!" + path("file/prog"), false, -43},
  };
  // A plain file where the path wants a directory makes the open fail differently from a missing
  // directory, yet both must give -43.
  write_file(path("file"), Bytes{1});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    clear_to_empty_level();
    if (c.with_program) enter(10, 1);
    EXPECT_EQ(error_of([&] { c.replace ? uREPLACEit(c.name, 0) : uDOsaveit(0, c.name); }), c.error);
  }
  // SAVE names the program before the open fails.
  EXPECT_STREQ(uUprognam(), "prog");
  // Saves with values write files with variables.
  EXPECT_EQ(error_of([&] { uDOsaveit(1, "!" + path("v")); }), 0);
  // The first two bytes, high byte first, tell the kind of file; 7793 marks a program saved with
  // its variables.
  EXPECT_EQ(be_get(read_file(path("v")).data(), 2), 7793u);
  // The target is the one-byte file written above: REPLACE does not ask that the old contents be a
  // program.
  EXPECT_EQ(error_of([&] { uREPLACEit("!" + path("file"), 1); }), 0);
  EXPECT_EQ(be_get(read_file(path("file")).data(), 2), 7793u);
}

TEST_F(ProgramCommands, LoadSearchesDirectoriesThenTheSearchList) {
  const std::string p1 = sub("p1"), p2 = sub("p2"), s1 = sub("s1");
  setenv("BBEXTN", ".bb", 1);
  read_extension_setting();
  // Each program lies in just one place, and abc.bb only in the second directory, so finding it
  // means that the search went past p1.
  save_tagged("!" + p2 + "/abc.bb", 2);
  save_tagged("!" + s1 + "/found.bb", 3);
  save_tagged("!" + s1 + "/kept", 4);
  clear_to_empty_level();
  setenv("BBPROGS", (p1 + ":" + p2).c_str(), 1);
  // Empty entries and a directory without the file stand before s1, and the search must get past
  // them. Neither list needs a read call after setenv, unlike the extension.
  setenv("BBSEARCH", ("::" + p1 + ":" + s1).c_str(), 1);
  load_program("Abc");
  EXPECT_EQ(loaded_tag(), 2);
  EXPECT_STREQ(uUprognam(), "abc.bb");  // the name the file holds
  load_program("found");
  EXPECT_EQ(loaded_tag(), 3);
  // A name ending in ".sv" is looked up without it as well.
  setenv("BBEXTN", ".sv", 1);
  read_extension_setting();
  load_program("kept");
  EXPECT_EQ(loaded_tag(), 4);
  // No directory of either list has the name, which gives -10.
  EXPECT_EQ(error_of([&] { load_program("nowhere"); }), -10);
}

TEST_F(ProgramCommands, LoadCaseAndExplicitPaths) {
  save_tagged("!" + path("UPPER"), 1);
  save_tagged("!" + path("lower"), 2);
  setenv("BBPROGS", dir_.c_str(), 1);
  struct Case {
    const char* bbcase;
    const char* ign;
    const char* name;
    int tag;
  };
  // A negative tag is the error expected instead of a program.
  const Case cases[] = {
      {nullptr, nullptr, "LOWER", 2},   // folded to small letters
      {"U", nullptr, "upper", 1},       // a capital U folds to capitals
      {"u", nullptr, "upper", -10},     // a small u does not, for LOAD
      {nullptr, "Y", "UPPER", 1},       // the case left alone
      {nullptr, "Y", "upper", -10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each variable is either set or removed, so that no case inherits the setting of the one
    // before.
    c.bbcase ? setenv("BBCASE", c.bbcase, 1) : unsetenv("BBCASE");
    c.ign ? setenv("BBIGNPROGSCASE", c.ign, 1) : unsetenv("BBIGNPROGSCASE");
    read_case_setting();
    // A load that fails must not leave the previous case's program to be taken for its result.
    clear_to_empty_level();
    const int e = error_of([&] { load_program(c.name); });
    if (c.tag < 0) EXPECT_EQ(e, c.tag);
    else EXPECT_EQ(loaded_tag(), c.tag);
  }
  unsetenv("BBCASE");
  unsetenv("BBIGNPROGSCASE");
  read_case_setting();
  // "!" and "=" give the path as it stands.
  setenv("BBEXTN", ".bb", 1);
  read_extension_setting();
  // Blanks between "!" and the path are skipped.
  load_program("!  " + path("UPPER"));
  EXPECT_EQ(loaded_tag(), 1);
  load_program("=" + path("lower"));
  EXPECT_EQ(loaded_tag(), 2);
}

TEST_F(ProgramCommands, ProgramLinkLoadsTheProgramItNames) {
  save_tagged("!" + path("real"), 7);
  // A link file is a 2-byte mark and a 62-byte name padded with zeros, 64 bytes in all. The mark
  // has the bytes of the library mark 1234 (0x04D2) in the opposite order.
  Bytes link{0xD2, 0x04};
  Bytes target(62, 0);
  const std::string name = "!" + path("real");
  std::memcpy(target.data(), name.data(), name.size());
  link.insert(link.end(), target.begin(), target.end());
  write_file(path("link"), link);
  clear_to_empty_level();
  load_program("!" + path("link"));
  EXPECT_EQ(loaded_tag(), 7);
  // The mark alone does not make a link: a record cut short gives 89 and its "x" is not looked up
  // as a name.
  write_file(path("short"), Bytes{0xD2, 0x04, 'x'});
  EXPECT_EQ(error_of([&] { load_program("!" + path("short")); }), 89);
  // Cutting back to the mark and growing again with zeros wipes the old name, so nothing of it
  // trails behind the shorter new one.
  link.resize(2);
  link.resize(64, 0);
  std::memcpy(link.data() + 2, "!/nonexistent/prog", 18);
  write_file(path("dangling"), link);
  // A link to a missing program gives the same error as a missing program.
  EXPECT_EQ(error_of([&] { load_program("!" + path("dangling")); }), -10);
}

// The last step of the program search: a table link of the name as given.
TEST_F(ProgramCommands, LoadFindsAProgramThroughTheLinkTable) {
  const std::string before = std::filesystem::current_path().string();
  // Names beginning with ":" count from this root, so ":data:real" in the table means the file
  // data/real under dir_.
  glob_set_text(kGlobRootAt, kGlobRootMax, dir_.c_str());
  ASSERT_EQ(chdir(sub("data").c_str()), 0);
  // The run-time has to learn of the new directory: "L1" is matched as ":data:L1" only when it
  // knows that it stands in data.
  uCWDinit();
  save_tagged("!" + path("data/real"), 5);
  // One entry: a type byte of 1, the link's name from byte 1 and the name it stands for from byte
  // 81, with zeros filling the rest.
  Bytes table(160, 0);
  table[0] = 1;
  std::memcpy(table.data() + 1, ":data:L1", 8);
  std::memcpy(table.data() + 81, ":data:real", 10);
  write_file(path("links"), table);
  setenv("BBLINK", path("links").c_str(), 1);
  clear_to_empty_level();
  load_program("L1");
  EXPECT_EQ(loaded_tag(), 5);
  EXPECT_EQ(error_of([&] { load_program("L2"); }), -10);
  // Other link types leave the table alone.
  unsetenv("BBLINK");
  setenv("BBLINKTYPE", "PSEUDO", 1);
  EXPECT_EQ(error_of([&] { load_program("L1"); }), -10);
  // The table is closed and the directory restored, since both would otherwise carry over into
  // later tests of this process.
  uLINKclose();
  ASSERT_EQ(chdir(before.c_str()), 0);
}

TEST_F(ProgramCommands, ReplaceCreatesAMissingFileAndWriteFailuresGive9140) {
  enter(10, 5);
  EXPECT_EQ(error_of([&] { uREPLACEit("!" + path("fresh"), 0); }), 0);
  load_program("!" + path("fresh"));
  EXPECT_EQ(loaded_tag(), 5);
  // On Linux /dev/full opens normally but refuses every write for want of space, so the failure
  // arises in the writing and not in the open. uSVit writes to the descriptor in lfd.
  lfd = open("/dev/full", O_WRONLY);
  ASSERT_GE(lfd, 0);
  EXPECT_EQ(error_of([] { uSVit(0); }), 9140);
  EXPECT_EQ(lfd, -1);  // the descriptor is closed either way
}

TEST_F(ProgramCommands, ReplaceNeverWritesThroughALink) {
  const Bytes victim{1, 2, 3};
  const std::string target = path("target"), link = path("prog"), backup = path("prog.bak");
  struct Case {
    const char* what;
    bool dangling;
    const char* backup_extension;
  } cases[] = {
      {"link", false, ""},
      {"link with a backup", false, "bak"},
      {"dangling link", true, ""},
      {"dangling link with a backup", true, "bak"},
  };
  // Entered once for all cases: a refused REPLACE or SAVE leaves the workspace as it was.
  enter(10, 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Leftovers of the previous case go first: symlink fails if the name exists, and an old target
    // would keep the link from dangling.
    unlink(target.c_str());
    unlink(link.c_str());
    if (!c.dangling) write_file(target, victim);
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    glob_set_text(kGlobBackupAt, kGlobBackupMax, c.backup_extension);
    // The link itself counts as the existing file, even when it points nowhere: REPLACE refuses it
    // with -8 and SAVE with -9.
    EXPECT_EQ(error_of([&] { uREPLACEit("!" + link, 0); }), -8);
    EXPECT_EQ(error_of([&] { uDOsaveit(0, "!" + link); }), -9);
    // Opening a dangling link for creation would make its target, so the target must still be
    // missing.
    if (c.dangling)
      EXPECT_FALSE(exists(target));
    else
      EXPECT_EQ(read_file(target), victim);
    struct stat st {};
    // lstat looks at the link and not at what it points to, so this shows that the link was
    // neither replaced nor renamed. No backup may exist either: the refusal comes before that
    // step.
    EXPECT_EQ(lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_NE(lstat(backup.c_str(), &st), 0);
  }
  // A link in the place of the backup is replaced itself: its target stays.
  unlink(link.c_str());
  write_file(target, victim);
  save_tagged("!" + link, 1);
  const Bytes first = read_file(link);
  ASSERT_EQ(symlink(target.c_str(), backup.c_str()), 0);
  glob_set_text(kGlobBackupAt, kGlobBackupMax, "bak");
  enter(10, 2);
  EXPECT_EQ(error_of([&] { uREPLACEit("!" + link, 0); }), 0);
  EXPECT_EQ(read_file(target), victim);
  struct stat st {};
  // The backup is now a file of its own holding the old program, not the link that stood there.
  ASSERT_EQ(lstat(backup.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(read_file(backup), first);
  glob_set_text(kGlobBackupAt, kGlobBackupMax, "");
}

TEST_F(ProgramCommands, CompressedProgramIsUnpackedWhenAsked) {
  const std::string p1 = sub("p1");
  save_tagged("!" + p1 + "/packed", 8);
  // gzip puts packed.Z in the place of packed, so the plain file is gone and only unpacking can
  // bring it back.
  const std::string command = "gzip -S .Z '" + p1 + "/packed'";
  if (std::system(command.c_str()) != 0 || !exists(p1 + "/packed.Z")) GTEST_SKIP() << "no gzip";
  setenv("BBPROGS", p1.c_str(), 1);
  clear_to_empty_level();
  EXPECT_EQ(error_of([&] { load_program("packed"); }), -10);  // not without BBZPROGS
  setenv("BBZPROGS", "1", 1);
  load_program("packed");
  EXPECT_EQ(loaded_tag(), 8);
  EXPECT_TRUE(exists(p1 + "/packed"));
}

// A program directory named relative to the current one, beginning with
// "-": the decompressor takes the path for a name, not for options ("-c"
// would unpack to its output and leave no file).
TEST_F(ProgramCommands, CompressedProgramInADirectoryNamedLikeAnOption) {
  const std::string p1 = sub("-c");
  save_tagged("!" + p1 + "/packed", 9);
  const std::string command = "gzip -S .Z '" + p1 + "/packed'";
  if (std::system(command.c_str()) != 0 || !exists(p1 + "/packed.Z")) GTEST_SKIP() << "no gzip";
  char here[4096];
  // "-c" names the directory only as seen from dir_, so the load has to run there. The old
  // directory is noted for the way back.
  ASSERT_NE(getcwd(here, sizeof here), nullptr);
  ASSERT_EQ(chdir(dir_.c_str()), 0);
  setenv("BBPROGS", "-c", 1);
  setenv("BBZPROGS", "1", 1);
  clear_to_empty_level();
  // The result is kept and checked only after the directory is restored, as a failing ASSERT
  // leaves the test at once.
  const int error = error_of([&] { load_program("packed"); });
  ASSERT_EQ(chdir(here), 0);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(loaded_tag(), 9);
  EXPECT_TRUE(exists(p1 + "/packed"));
}

// While an allow-list is loaded the decompressor is the system's own, never
// a program of that name that the job put on its search path.
TEST_F(ProgramCommands, DecompressorIsNeverAProgramOnTheJobsPath) {
  const std::string p1 = sub("progs");
  save_tagged("!" + p1 + "/packed", 5);
  const std::string command = "gzip -S .Z '" + p1 + "/packed'";
  if (std::system(command.c_str()) != 0 || !exists(p1 + "/packed.Z")) GTEST_SKIP() << "no gzip";
  const std::string planted = sub("bin"), marker = dir_ + "/PLANTED";
  // The planted script does nothing but create the marker, so the marker's presence would prove
  // that it ran.
  std::ofstream(planted + "/uncompress") << "#!/bin/sh\ntouch '" << marker << "'\n";
  ASSERT_EQ(chmod((planted + "/uncompress").c_str(), 0755), 0);
  const std::string old_path = getenv("PATH") ? getenv("PATH") : "";
  setenv("PATH", (planted + ":" + old_path).c_str(), 1);
  // Even an empty allow-list counts as loaded, which is the state this rule is about.
  oscalls_load_empty();
  setenv("BBPROGS", p1.c_str(), 1);
  setenv("BBZPROGS", "1", 1);
  clear_to_empty_level();
  const int error = error_of([&] { load_program("packed"); });
  OSCmdCleanup();
  setenv("PATH", old_path.c_str(), 1);
  // A missing marker alone could also mean that nothing was run; the tag below shows that the
  // program really was unpacked.
  EXPECT_FALSE(exists(marker));
  EXPECT_EQ(error, 0);
  EXPECT_EQ(loaded_tag(), 5);
}

// Outlives set_operand, because the engine is handed a pointer and a length.
std::string g_operand;

// The engine's name operand is string register A.
void set_operand(const char* text) {
  g_operand = text;
  uSLIT(reinterpret_cast<const uint8_t*>(g_operand.data()), static_cast<uint32_t>(g_operand.size()));
}

TEST_F(ProgramCommands, VerbsTakeTheirNameFromTheEngineOperand) {
  setenv("BBPROGS", dir_.c_str(), 1);
  setenv("BBEXTN", "bb", 1);  // the leading "." is supplied
  read_extension_setting();
  // Blanks on both sides are dropped and the name is folded, so this operand becomes "verb.bb".
  set_operand("   Verb  ");
  enter(10, 1);
  EXPECT_EQ(uSAVE(), 0);
  EXPECT_TRUE(exists(path("verb.bb")));
  EXPECT_STREQ(uUprognam(), "verb.bb");
  EXPECT_EQ(error_of([] { uSAVE1(); }), -9);  // the current name's file exists
  enter(10, 2);
  EXPECT_EQ(uREPLACE(), 0);
  clear_to_empty_level();
  // The operand set before uSAVE still serves here: the verbs do not use it up.
  EXPECT_EQ(uLOAD(), 0);
  EXPECT_EQ(loaded_tag(), 2);
  set_operand("other");
  EXPECT_EQ(uREPLACE1(), 0);
  EXPECT_TRUE(exists(path("other.bb")));
}

TEST_F(ProgramCommands, NewClearsTheWorkspace) {
  small_program();
  uSETpnam("before");
  set_program_key("K");
  // NEW ends by throwing to the interpreter's loop, so coming back normally is the failure.
  try {
    uNEW();
    FAIL() << "NEW returned";
  } catch (const LoopJump& j) {
    EXPECT_EQ(j.code, kLoopAfterNew);
  }
  EXPECT_TRUE(cleared());
  // The name moves on to the last program, while the key of the old program is forgotten.
  EXPECT_STREQ(uLASTprog(), "before");
  EXPECT_STREQ(current_program_key(), "");
}

// --- program libraries -------------------------------------------------

// A library file holding the named programs, each with its line's tag.
Bytes library(const std::vector<std::pair<std::string, int>>& programs) {
  std::vector<Bytes> images;
  for (const auto& [name, tag] : programs) {
    // Building the images goes through the workspace, so a caller loses the program it had there.
    clear_to_empty_level();
    enter(10, tag);
    images.push_back(program_file_image());
  }
  // Layout: a 4-byte head (the mark 1234 and the length of the index), then 24 bytes a program
  // with its name first and a 4-byte file offset at byte 20. For two programs the index is 48
  // bytes and the first image starts at 52.
  const size_t index = 24 * programs.size();
  Bytes lib(4 + index, 0);
  be_put(lib.data(), 1234, 2);
  be_put(lib.data() + 2, index, 2);
  for (size_t i = 0; i < programs.size(); ++i) {
    // Taken anew in each turn, because the insert below may move the storage.
    unsigned char* e = lib.data() + 4 + 24 * i;
    std::memcpy(e, programs[i].first.data(), programs[i].first.size());
    // The size before the image is appended is the offset at which it will stand.
    be_put(e + 20, lib.size(), 4);
    lib.insert(lib.end(), images[i].begin(), images[i].end());
  }
  return lib;
}

TEST_F(ProgramCommands, LoadLooksInTheLibrariesFirst) {
  write_file(path("one.lib"), library({{"alpha", 1}, {"shared", 2}, {"UP", 3}}));
  write_file(path("two.lib"), library({{"shared", 4}, {"beta", 5}}));
  const std::string dirlib = sub("d");
  save_tagged("!" + dirlib + "/gamma", 6);
  save_tagged("!" + path("alpha"), 9);  // a file of the same name loses to the library
  // The list mixes library files, a missing file and a directory, written with "/." at its end.
  setenv("BBLIB", (path("one.lib") + ":" + path("missing.lib") + ":" + path("two.lib") + ":" +
                   dirlib + "/.").c_str(), 1);
  setenv("BBPROGS", dir_.c_str(), 1);
  struct Case {
    const char* name;
    int tag;
  };
  // "shared" is in both files and the first one wins. "ALPHA" is folded and found, while "up"
  // misses the index entry "UP", which is not folded.
  for (const Case& c : {Case{"alpha", 1}, Case{"shared", 2}, Case{"beta", 5}, Case{"gamma", 6},
                        Case{"ALPHA", 1}, Case{"up", -10}}) {
    SCOPED_TRACE(c.name);
    clear_to_empty_level();
    const int e = error_of([&] { load_program(c.name); });
    if (c.tag < 0) EXPECT_EQ(e, c.tag);
    else EXPECT_EQ(loaded_tag(), c.tag);
  }
  // one.lib, two.lib and the directory take a slot each; the missing file takes none.
  EXPECT_EQ(library_slots_in_use(), 3);
  // The case of the index stands when names are not folded.
  setenv("BBIGNPROGSCASE", "Y", 1);
  load_program("UP");
  EXPECT_EQ(loaded_tag(), 3);
  // An explicit path never looks in the libraries.
  load_program("!" + path("alpha"));
  EXPECT_EQ(loaded_tag(), 9);
}

TEST_F(ProgramCommands, LibraryIndexIsBoundedAndCheckedWhenRead) {
  Bytes lib = library({{"good", 1}, {"far", 2}});
  // The offset field of the second entry: 4 for the head, 24 for the first entry and 20 for the
  // name.
  be_put(lib.data() + 4 + 24 + 20, 1u << 30, 4);  // an offset behind the end of the file
  // An index length of 58 covers two whole entries and 10 stray bytes, which must not be read as a
  // third.
  be_put(lib.data() + 2, 24 * 2 + 10, 2);         // a partial last entry
  write_file(path("lib"), lib);
  const int fd = open(path("lib").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  uLIBinit();
  uLIBread(fd, 1);
  EXPECT_EQ(library_slots_in_use(), 1);
  // A program found comes back as an open descriptor, which the caller has to close.
  int good = uLIBprog("good");
  EXPECT_GE(good, 0);
  close(good);
  EXPECT_EQ(uLIBprog("far"), -1);

  write_file(path("bad"), Bytes{0, 1, 0, 0});
  const std::string two = path("lib") + ":" + path("bad");
  // The second file does not begin with the mark 1234, which is an error, unlike a file that is
  // missing.
  EXPECT_EQ(error_of([&] { uLIBenv(two.c_str(), 1); }), 9201);
  EXPECT_EQ(library_slots_in_use(), 1);  // the library before it stays

  // Eleven libraries: the last is closed and left out.
  std::string list;
  for (int i = 0; i < 11; ++i) list += path("lib") + ":";
  uLIBenv(list.c_str(), 1);
  EXPECT_EQ(library_slots_in_use(), 10);
}

// A System V segment with the contents of a library file, removed with its
// holder.
struct LibrarySegment {
  int id = -1;
  LibrarySegment(const std::string& file, const Bytes& contents, std::size_t size, int mode) {
    // The key comes from the library file, which must therefore exist already. IPC_EXCL makes a
    // leftover segment fail here, with id -1, instead of lending the test its old contents.
    id = shmget(ftok(file.c_str(), 65), size, IPC_CREAT | IPC_EXCL | mode);
    if (id < 0) return;
    void* at = shmat(id, nullptr, 0);
    if (at == reinterpret_cast<void*>(-1)) return;
    // A segment smaller than the library gets only the part that fits.
    std::memcpy(at, contents.data(), std::min(size, contents.size()));
    shmdt(at);
  }
  ~LibrarySegment() {
    if (id >= 0) shmctl(id, IPC_RMID, nullptr);
  }
  // A copy would remove the same segment a second time.
  LibrarySegment(const LibrarySegment&) = delete;
  LibrarySegment& operator=(const LibrarySegment&) = delete;
  void owner(uid_t uid) {
    struct shmid_ds ds {};
    // The present values are read first, so that setting them back changes the owner and keeps the
    // mode. The creator may still remove the segment afterwards.
    shmctl(id, IPC_STAT, &ds);
    ds.shm_perm.uid = uid;
    shmctl(id, IPC_SET, &ds);
  }
};

TEST_F(ProgramCommands, LibrarySegmentIsReadOnlyWhenOnlyTheFileOwnerCanWriteIt) {
  // The file holds tag 1, the segment the same library with tag 7.
  const Bytes file = library({{"alpha", 1}});
  const Bytes memory = library({{"alpha", 7}});
  // With equal sizes, only the case that shrinks the segment can be decided by size.
  ASSERT_EQ(file.size(), memory.size());
  write_file(path("lib"), file);
  setenv("BBLIB", path("lib").c_str(), 1);
  struct Case {
    const char* what;
    int mode;
    bool foreign_owner;
    std::size_t size;
    int tag;
  };
  // The first case alone meets every condition and loads tag 7 from memory; each other one breaks
  // a single condition and falls back to the file's tag 1.
  for (const Case& c : {Case{"owner's, read-only for others", 0644, false, file.size(), 7},
                        Case{"others may write", 0666, false, file.size(), 1},
                        Case{"the group may write", 0664, false, file.size(), 1},
                        Case{"another owner", 0644, true, file.size(), 1},
                        Case{"smaller than the file", 0644, false, file.size() - 1, 1}}) {
    SCOPED_TRACE(c.what);
    LibrarySegment segment(path("lib"), memory, c.size, c.mode);
    ASSERT_GE(segment.id, 0);
    if (c.foreign_owner) segment.owner(getuid() + 1);
    uLIBenv(path("lib").c_str(), 1);
    EXPECT_EQ(use_MEM, c.tag == 7 ? 1 : 0);
    clear_to_empty_level();
    load_program("alpha");
    EXPECT_EQ(loaded_tag(), c.tag);
    // Releases the library and its mapping before the next case makes a new segment under the same
    // key.
    uLIBfree();
  }
  // Attached read-only: the segment is never written through the mapping.
  LibrarySegment segment(path("lib"), memory, file.size(), 0644);
  const unsigned char* at = nullptr;
  ASSERT_EQ(uLIBuse_mem(path("lib").c_str(), file.size(), &at), 1);
  char name[32];
  // Linux lists a System V mapping in /proc/self/maps under SYSV and the key in eight hex digits.
  std::snprintf(name, sizeof name, "SYSV%08x", static_cast<unsigned>(ftok(path("lib").c_str(), 65)));
  std::ifstream maps("/proc/self/maps");
  std::string line, perms;
  // The permissions are the four characters behind the first blank of a line. In "r--s" the "s"
  // means shared, and a writable mapping would show a "w".
  while (std::getline(maps, line))
    if (line.find(name) != std::string::npos) perms = line.substr(line.find(' ') + 1, 4);
  EXPECT_EQ(perms, "r--s");
  shmdt(at);
}

TEST_F(ProgramCommands, NameHashPicksTheChain) {
  // The 32-bit symbol hash of "printf" is 0x077905a6; bytes above 127 count
  // as negative.
  EXPECT_EQ(library_bucket("printf"), 0x077905a6u % 211);
  // Each 0xe9 enters the hash as -23. Taken as 233 it could put the name in another chain, where a
  // lookup would miss it.
  EXPECT_EQ(library_bucket("\xe9t\xe9"), 86u);
  // Long enough for the hash to outgrow its 28 bits, so the folding back of the top bits is
  // covered too.
  EXPECT_EQ(library_bucket("averyveryverylongprogramname"), 105u);
}

}  // namespace
}  // namespace progfile_test
