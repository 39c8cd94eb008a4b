#include <gtest/gtest.h>

#include "cli/flags.h"

namespace quillfin::cli {
namespace {

TEST(CommandLine, UsageListingIsExact) {
  EXPECT_EQ(Usage("./quillfin"),
            "Usage of ./quillfin:\n"
            "  -block-time int\n"
            "    \tseconds between produced blocks; 0 produces blocks only when asked "
            "(test_api.mine) (default 3)\n"
            "  -db string\n"
            "    \tpath to the database directory (default: an in-memory, ephemeral store)\n"
            "  -debug\n"
            "    \tenable verbose debug logging (logs every RPC call)\n"
            "  -genesis string\n"
            "    \tseed a fresh store with this file's accounts and head instead of alice and bob\n"
            "  -instant-blocks\n"
            "    \tmake a block right after each accepted transaction, holding it\n"
            "  -keys-seed string\n"
            "    \tderive the seeded accounts' keys from this text (the same text gives the same "
            "keys)\n"
            "  -load-state string\n"
            "    \tstart from the chain this state file holds (see test_api.dump_state)\n"
            "  -port int\n"
            "    \tport to listen on (default 8090)\n"
            "  -reset\n"
            "    \treset/wipe the database directory on startup\n"
            "  -strict\n"
            "    \trun server in strict mode (verifies state and disables fallbacks)\n");
}

TEST(CommandLine, AcceptedForms) {
  struct Case {
    std::vector<std::string> args;
    int64_t port;
    std::string db;
    bool reset, debug, strict;
  };
  // One dash or two will do, and a value may follow an equals sign or come as the next argument.
  // That next argument is taken even with a leading dash, so -port -1 gives -1, and 0x10 is read
  // as 16. A repeated option keeps its last value: -port=1 -port=2 gives 2.
  const Case cases[] = {
      {{}, 8090, "", false, false, false},
      {{"-port=9000"}, 9000, "", false, false, false},
      {{"--port", "9001"}, 9001, "", false, false, false},
      {{"-port", "0x10"}, 16, "", false, false, false},
      {{"-port", "-1"}, -1, "", false, false, false},
      {{"-db", "./data", "-reset"}, 8090, "./data", true, false, false},
      {{"-db=-x"}, 8090, "-x", false, false, false},
      {{"-debug", "-strict", "-reset=false"}, 8090, "", false, true, true},
      {{"-strict=1", "-debug=F"}, 8090, "", false, false, true},
      {{"-strict", "extra", "-debug"}, 8090, "", false, false, true},  // stops at a non-option
      {{"--", "-debug"}, 8090, "", false, false, false},
      {{"-port=1", "-port=2"}, 2, "", false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    ParseOutcome out = ParseCommandLine("q", c.args);
    // Ends the test at the first refused line, since the options compared below would mean nothing
    // for it.
    ASSERT_EQ(out.kind, ParseOutcome::Kind::kRun) << out.diagnostics;
    EXPECT_EQ(out.options.port, c.port);
    EXPECT_EQ(out.options.db, c.db);
    EXPECT_EQ(out.options.reset, c.reset);
    EXPECT_EQ(out.options.debug, c.debug);
    EXPECT_EQ(out.options.strict, c.strict);
  }
}

TEST(CommandLine, TestChainOptions) {
  ParseOutcome plain = ParseCommandLine("q", {});
  EXPECT_EQ(plain.options.block_time, 3);
  EXPECT_FALSE(plain.options.instant_blocks);
  EXPECT_EQ(plain.options.keys_seed, "");

  ParseOutcome set =
      ParseCommandLine("q", {"-block-time", "0", "-instant-blocks", "-keys-seed", "two words",
                             "-db", "d", "-load-state", "s.json", "-genesis", "g.json"});
  ASSERT_EQ(set.kind, ParseOutcome::Kind::kRun) << set.diagnostics;
  EXPECT_EQ(set.options.block_time, 0);
  EXPECT_TRUE(set.options.instant_blocks);
  EXPECT_EQ(set.options.keys_seed, "two words");
  EXPECT_EQ(set.options.db, "d");
  EXPECT_EQ(set.options.load_state, "s.json");
  EXPECT_EQ(set.options.genesis, "g.json");

  for (const char* bad : {"-1", "86401", "x"}) {
    ParseOutcome out = ParseCommandLine("q", {"-block-time", bad});
    EXPECT_EQ(out.kind, ParseOutcome::Kind::kBadCommandLine) << bad;
    EXPECT_NE(out.diagnostics.find("for flag -block-time"), std::string::npos) << out.diagnostics;
  }
}

TEST(CommandLine, HelpAndErrors) {
  struct Case {
    std::vector<std::string> args;
    ParseOutcome::Kind kind;
    int status;
    std::string complaint;  // first line of the diagnostics; empty for help
  };
  const Case cases[] = {
      {{"-h"}, ParseOutcome::Kind::kHelp, 0, ""},
      {{"--help"}, ParseOutcome::Kind::kHelp, 0, ""},
      {{"-nope"}, ParseOutcome::Kind::kBadCommandLine, 2, "flag provided but not defined: -nope"},
      {{"-port"}, ParseOutcome::Kind::kBadCommandLine, 2, "flag needs an argument: -port"},
      {{"-port", "abc"},
       ParseOutcome::Kind::kBadCommandLine,
       2,
       "invalid value \"abc\" for flag -port: parse error"},
      {{"-port=99999999999999999999"},
       ParseOutcome::Kind::kBadCommandLine,
       2,
       "invalid value \"99999999999999999999\" for flag -port: value out of range"},
      {{"-reset=maybe"},
       ParseOutcome::Kind::kBadCommandLine,
       2,
       "invalid boolean value \"maybe\" for -reset: parse error"},
      {{"---port=1"}, ParseOutcome::Kind::kBadCommandLine, 2, "bad flag syntax: ---port=1"},
      {{"-=x"}, ParseOutcome::Kind::kBadCommandLine, 2, "bad flag syntax: -=x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    ParseOutcome out = ParseCommandLine("prog", c.args);
    EXPECT_EQ(out.kind, c.kind);
    EXPECT_EQ(out.exit_status, c.status);
    // Help prints the bare usage text, while an error puts its complaint on a line before it:
    // -nope gives "flag provided but not defined: -nope", a newline, then the listing for prog.
    std::string want = c.complaint.empty() ? Usage("prog") : c.complaint + "\n" + Usage("prog");
    EXPECT_EQ(out.diagnostics, want);
  }
}

}  // namespace
}  // namespace quillfin::cli
