// Start-up output, store modes, stopping and exit statuses of the process.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <regex>
#include <sstream>

#include "server_fixture.h"

namespace quillfin::testing {
namespace {

// Runs the real server binary and checks what a user sees of it: start-up listing, log lines,
// files on disk and exit status. Tests that expect a running server read its captured output as
// soon as the Server object is built, because the constructor waits for start-up. Tests that
// expect a refusal call WaitExit and then look at the status and stderr. The key texts returned by
// checkListing serve as the identity of a store: equal keys mean the same data was reopened,
// different keys mean a fresh one.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::stringstream ss(text);
  for (std::string line; std::getline(ss, line);) out.push_back(line);
  return out;
}

// The 21-line start-up listing; returns the four key texts of alice, bob
// and the seeded witness, initminer.
std::vector<std::string> checkListing(const std::string& out) {
  static const char* const kNames[] = {"alice", "bob", "initminer"};
  std::vector<std::string> l = lines(out);
  EXPECT_EQ(l.size(), 21u) << out;
  if (l.size() != 21) return {};
  const std::string sep(53, '=');
  EXPECT_EQ(l[0], sep);
  EXPECT_EQ(l[1], "     \xF0\x9F\x9B\xB8 QUILLFIN - HIVE MOCK BLOCKCHAIN SERVER \xF0\x9F\x9B\xB8");
  EXPECT_EQ(l[2], sep);
  EXPECT_EQ(l[3], "\xF0\x9F\x94\x91 Seeded Accounts & Rotating Key Pairs:");
  std::vector<std::string> keys;
  for (int a = 0; a < 3; ++a) {
    int base = 4 + 5 * a;
    EXPECT_EQ(l[base], std::string("  \xF0\x9F\x91\xA4 @") + kNames[a]);
    std::smatch m;
    std::regex pub_active("     \xF0\x9F\x94\x91 Active  - Pub: (STM[1-9A-HJ-NP-Za-km-z]{50})");
    std::regex pub_posting("     \xF0\x9F\x94\x91 Posting - Pub: (STM[1-9A-HJ-NP-Za-km-z]{50})");
    std::regex wif("                - WIF: (5[1-9A-HJ-NP-Za-km-z]{50})");
    for (auto [offset, re] : {std::pair{1, &pub_active}, std::pair{2, &wif},
                              std::pair{3, &pub_posting}, std::pair{4, &wif}}) {
      if (std::regex_match(l[base + offset], m, *re)) {
        keys.push_back(m[1]);
      } else {
        ADD_FAILURE() << "line " << base + offset << ": " << l[base + offset];
      }
    }
  }
  EXPECT_EQ(l[19], sep);
  EXPECT_EQ(l[20], sep);
  return keys;
}

TEST(Process, InMemoryStartListsFreshKeys) {
  Server first;
  Server second;
  std::vector<std::string> a = checkListing(first.Stdout());
  std::vector<std::string> b = checkListing(second.Stdout());
  EXPECT_NE(a, b) << "every in-memory start makes new key pairs";
  std::string err = first.Stderr();
  // The dot does not match a newline, so these three log lines must follow one another directly
  // and in this order. Other lines may come before them, since regex_search is used.
  std::regex order(
      ".*INFO State Manager: Ephemeral Mode \\(In-Memory\\)\n"
      ".*INFO Block Generator: Active \\(producing mock blocks every 3s\\)\n"
      ".*INFO Server: Listening on http://localhost:" +
      std::to_string(first.port()) + "\n");
  EXPECT_TRUE(std::regex_search(err, order)) << err;
}

TEST(Process, DirectoryStoreKeepsKeysAndDataAcrossRestarts) {
  std::string dir =
      (fs::temp_directory_path() / ("quillfin-db-" + std::to_string(::getpid()))).string();
  // Clears what an earlier run with the same pid may have left, so the first start begins without
  // a store.
  fs::remove_all(dir);
  std::vector<std::string> keys;
  {
    Server s({"-db", dir, "-reset"});
    keys = checkListing(s.Stdout());
    EXPECT_NE(s.Stderr().find("INFO State Manager: Persistent Mode (Directory: " + dir + ")\n"),
              std::string::npos);
    EXPECT_NE(s.Stderr().find("INFO State Manager: Wiped and reset database directory"),
              std::string::npos);
    EXPECT_NE(HttpRequest(s.port(), "GET", "/").body.find("Mode: Persistent (" + dir + ")\n"),
              std::string::npos);
    // Move the head, then stop with SIGTERM: the change must be there next time.
    EXPECT_EQ(s.Result("debug_node_api.debug_generate_blocks", "[50]").substr(0, 4), "1000");
    // Stop returns after the process has been reaped, so the next server never shares the
    // directory with this one.
    int status = s.Stop(SIGTERM);
    // The process must end by the signal itself; an exit with a code, even 0, fails here.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
  }
  {
    Server s({"-db", dir});
    EXPECT_EQ(checkListing(s.Stdout()), keys);
    EXPECT_EQ(s.Stderr().find("Wiped"), std::string::npos);
    std::string head = s.Result("condenser_api.get_dynamic_global_properties");
    auto v = json::ParseValue(head);
    ASSERT_TRUE(v.has_value()) << head;
    // A lower bound, because blocks may also be produced on the timer in either run.
    EXPECT_GE(v->Find("head_block_number")->as_double(), 100000050);
  }
  {
    Server s({"-db", dir, "-reset"});
    // A reset of an existing store must replace the keys, not just the chain data.
    EXPECT_NE(checkListing(s.Stdout()), keys);
  }
  fs::remove_all(dir);
}

// A store holds the test accounts' private keys: whatever the umask, and
// whether its directory was made by the server or by the user (empty, open
// to others), the directory ends 0700 and every file in it is its owner's
// only; a directory that was tightened is named in the log.
TEST(Process, StoreIsItsOwnersOnlyWhateverTheUmask) {
  struct Case {
    mode_t umask;
    int existing_mode;  // -1: the server makes the directory
  };
  const Case cases[] = {{000, -1}, {022, -1}, {000, 0777}, {022, 0755}, {022, 0700}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "umask " << std::oct << c.umask << " directory " << c.existing_mode);
    const fs::path dir =
        fs::temp_directory_path() /
        ("quillfin-modes-" + std::to_string(::getpid()) + "-" + std::to_string(n++));
    fs::remove_all(dir);
    if (c.existing_mode >= 0) {
      fs::create_directory(dir);
      ::chmod(dir.c_str(), static_cast<mode_t>(c.existing_mode));
    }
    const mode_t old_umask = ::umask(c.umask);
    std::string err;
    {
      Server s({"-db", dir.string()});
      ::umask(old_umask);
      ASSERT_TRUE(s.running());
      // A broadcast writes the log and the tables more than the seeding does.
      EXPECT_EQ(s.Result("debug_node_api.debug_generate_blocks", "[3]").substr(0, 4), "1000");
      s.Stop(SIGTERM);
      err = s.Stderr();
    }
    struct stat st {};
    ASSERT_EQ(::stat(dir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    size_t files = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
      struct stat file {};
      ASSERT_EQ(::lstat(entry.path().c_str(), &file), 0);
      if (!S_ISREG(file.st_mode)) continue;
      ++files;
      EXPECT_EQ(file.st_mode & 077, 0u) << entry.path() << " " << std::oct << file.st_mode;
    }
    EXPECT_GT(files, 3u);
    const bool told =
        err.find("Store: " + dir.string() + " was open to other users") != std::string::npos;
    EXPECT_EQ(told, c.existing_mode > 0 && (c.existing_mode & 077) != 0) << err;
    if (n == 1) {
      // A store that an older server left open to others is tightened
      // when opened, its files too.
      ::chmod(dir.c_str(), 0755);
      for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
        if (entry.is_regular_file()) ::chmod(entry.path().c_str(), 0644);
      }
      Server again({"-db", dir.string()});
      ASSERT_TRUE(again.running());
      again.Stop(SIGTERM);
      ASSERT_EQ(::stat(dir.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, 0700u);
      for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
        struct stat file {};
        ASSERT_EQ(::lstat(entry.path().c_str(), &file), 0);
        if (S_ISREG(file.st_mode)) {
          EXPECT_EQ(file.st_mode & 077, 0u) << entry.path();
        }
      }
      EXPECT_NE(again.Stderr().find(" files of " + dir.string() +
                                    " were open to other users; now their owner's only"),
                std::string::npos)
          << again.Stderr();
    }
    fs::remove_all(dir);
  }
}

TEST(Process, ResetWithoutDirectoryLogsNothingOfIt) {
  Server s({"-reset"});
  EXPECT_EQ(s.Stderr().find("Wiped"), std::string::npos);
}

TEST(Process, StoreThatCannotOpenIsFatal) {
  fs::path file = fs::temp_directory_path() / ("quillfin-file-" + std::to_string(::getpid()));
  { std::ofstream(file) << "x"; }
  // The parent of this path is a regular file, so the directory cannot be created.
  Server s({"-db", (file / "sub").string()});
  int status = s.WaitExit();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  // Three lines are the separator, the title and the separator again: the store must fail before
  // any account is listed.
  EXPECT_EQ(lines(s.Stdout()).size(), 3u) << "only the banner";
  EXPECT_NE(s.Stderr().find("FATA Fatal: failed to initialize state manager: "), std::string::npos)
      << s.Stderr();
  fs::remove(file);
}

TEST(Process, ForeignDirectoryIsRefused) {
  fs::path dir = fs::temp_directory_path() / ("quillfin-foreign-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  // Sets the mode explicitly, since the umask affects what create_directories gives. The check at
  // the end of the loop then shows whether a refused start altered it.
  fs::permissions(dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                           fs::perms::others_read | fs::perms::others_exec);
  { std::ofstream(dir / "thesis.tex") << "years of work"; }
  // Refusal must hold with -reset too, where a wipe would destroy the user's file. The empty
  // string stands for no extra argument and is not passed on.
  for (const char* reset : {"", "-reset"}) {
    SCOPED_TRACE(reset);
    std::vector<std::string> args = {"-db", dir.string()};
    if (*reset) args.push_back(reset);
    Server s(args);
    int status = s.WaitExit();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_NE(s.Stderr().find("FATA Fatal: failed to initialize state manager: "),
              std::string::npos)
        << s.Stderr();
    EXPECT_NE(s.Stderr().find("is not empty and is not a quillfin store"), std::string::npos)
        << s.Stderr();
    // Still one entry: the refused start left no store files behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
    EXPECT_EQ(ReadFile(dir / "thesis.tex"), "years of work");
    EXPECT_EQ(fs::status(dir).permissions() & fs::perms::all,
              fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                  fs::perms::others_read | fs::perms::others_exec);
  }
  fs::remove_all(dir);
}

TEST(Process, CommandLineExitStatuses) {
  // The fixture puts its own valid -port first, so the last case runs as "-port N -port x" and the
  // second, malformed value has to be rejected.
  for (auto [args, want] : {std::pair{std::vector<std::string>{"-h"}, 0},
                            std::pair{std::vector<std::string>{"-bogus"}, 2},
                            std::pair{std::vector<std::string>{"-port", "x"}, 2}}) {
    Server s(args);
    int status = s.WaitExit();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), want);
    EXPECT_NE(s.Stderr().find("Usage of "), std::string::npos);
    // Usage goes to stderr alone, and not even the banner is printed before the arguments are
    // accepted.
    EXPECT_EQ(s.Stdout(), "");
  }
}

}  // namespace
}  // namespace quillfin::testing
