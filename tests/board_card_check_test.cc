/*
 * Feeds whole fsck.fat reports to cardCheckFindings and compares the text it returns with the
 * findings expected for each. The reports are put together from shared pieces, so that a case
 * differs from the ordinary ones in the piece under test. An empty result means that the report
 * holds nothing beyond what a stop without an unmount explains.
 */
#include "board/card_check.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace fr {
namespace {

// Reports as fsck.fat 4.2 writes them on the register's card.
TEST(CardCheck, OnlyWhatAStopWithoutAnUnmountDoesNotLeaveIsAFinding) {
  const std::string banner = "fsck.fat 4.2 (2021-01-31)\n";
  const std::string summary = "/dev/mmcblk0p1: 2 files, 514/131007 clusters\n";
  // The numbers agree with the summary: 131007 clusters less the 514 in use leave 130493 free.
  // Offset 65 is the one boot sector difference here, and it has to stay out of the findings.
  const std::string unclean =
      "There are differences between boot sector and its backup.\n"
      "This is mostly harmless. Differences: (offset:original/backup)\n"
      "  65:01/00\n"
      "  Not automatically fixing this.\n"
      "Dirty bit is set. Fs was not properly unmounted and some data may be corrupt.\n"
      " Automatically removing dirty bit.\n"
      "Free cluster summary wrong (131006 vs. really 130493)\n"
      "  Auto-correcting.\n";
  const std::string chain =
      "/V0XD24TX\n"
      "  File size is 16809779 bytes, cluster chain length is > 16809984 bytes.\n"
      "  Truncating file to 16809779 bytes.\n";
  struct Case {
    const char* name;
    std::string report;
    std::string findings;
  };
  // Findings come back as one line: indentation goes, and a single space joins the report's lines.
  // When another offset differs too, the difference line is kept whole, 65:01/00 included.
  const std::vector<Case> cases = {
      {"a clean card", banner + summary, ""},
      {"a card that was not unmounted",
       banner + unclean + "\n*** Filesystem was changed ***\nWriting changes.\n" + summary, ""},
      {"the same, only looked at", banner + unclean + "\nLeaving filesystem unchanged.\n" + summary,
       ""},
      {"a cluster chain longer than its file",
       banner + unclean + chain + "\n*** Filesystem was changed ***\nWriting changes.\n" + summary,
       "/V0XD24TX File size is 16809779 bytes, cluster chain length is > 16809984 bytes. "
       "Truncating file to 16809779 bytes."},
      {"a boot sector that differs from its backup elsewhere too",
       banner +
           "There are differences between boot sector and its backup.\n"
           "This is mostly harmless. Differences: (offset:original/backup)\n"
           "  3:6d/4d 65:01/00\n"
           "  Not automatically fixing this.\n" +
           summary,
       "3:6d/4d 65:01/00"},
      {"no FAT volume at all", banner + "Logical sector size is zero.\n",
       "Logical sector size is zero."},
      {"no device", banner + "open: No such file or directory\n",
       "open: No such file or directory"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cardCheckFindings(c.report, "/dev/mmcblk0p1"), c.findings) << c.name;
  }
}

}  // namespace
}  // namespace fr
