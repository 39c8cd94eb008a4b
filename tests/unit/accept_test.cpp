// Content negotiation of a GET: which Accept fields prefer the page.
#include "gateway/accept.h"

#include <gtest/gtest.h>

namespace quillfin::gateway {
namespace {

TEST(PrefersHTML, WeighsHtmlAgainstPlainText) {
  struct Case {
    const char* accept;
    bool html;
  };
  const Case cases[] = {
      // What browsers send.
      {"text/html,application/xhtml+xml,application/xml;q=0.9,image/avif,image/webp,*/*;q=0.8",
       true},
      {"text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8", true},
      // curl, fetch, scripts, health checks: none, or everything alike.
      {"", false},
      {"*/*", false},
      {"application/json", false},
      {"application/json, text/plain, */*", false},
      {"text/*", false},
      {"text/plain", false},
      {"text/html, text/plain", false},
      // Weights decide; the most specific range gives a type its weight.
      {"text/html", true},
      {"text/html;q=0.5", true},
      {"text/html;q=0.5, text/plain;q=0.6", false},
      {"text/plain;q=0.2, */*", true},
      {"text/*;q=0.3, text/html;q=0.9", true},
      {"text/html;q=0, */*", false},
      {"*/*;q=0.1, text/html;level=1", true},
      {"text/html;q=0.500, text/plain;q=0.499", true},
      {"text/html;q=1.000, text/plain;q=1", false},
      // Names and the q parameter without regard to case, spaces allowed.
      {"TEXT/HTML", true},
      {"  text/html ; Q=0.9 , text/plain ; q=0.8 ", true},
      // Ranges that cannot be read are skipped, not taken as wildcards.
      {"text/html;q=2", false},
      {"text/html;q=0.1234, text/plain;q=0.5", false},
      {"text/html;q=x", false},
      {"html", false},
      {"/html, text/", false},
      {",,, ;;", false},
      {"text/html;q=abc, text/html;q=0.9", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PrefersHTML(c.accept), c.html) << '"' << c.accept << '"';
  }
}

}  // namespace
}  // namespace quillfin::gateway
