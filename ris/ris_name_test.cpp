#include "ris/ris_name.h"

#include <gtest/gtest.h>

#include <string_view>

namespace quorvel {
namespace {

TEST(RisName, WritesWesternNamesFamilyNameFirst) {
  static const struct {
    std::string_view name;
    std::string_view expected;
  } cases[] = {
      {"George Orwell", "Orwell, George"},
      {"Hongling Zhang", "Zhang, Hongling"},
      {"Jason Sommer", "Sommer, Jason"},
      {"J. K. Rowling", "Rowling, J. K."},
      {"Ludwig van Beethoven", "van Beethoven, Ludwig"},
      {"Vincent van der Berg", "van der Berg, Vincent"},
      {"Martin Luther King Jr.", "King, Martin Luther, Jr."},
      {"John Smith III", "Smith, John, III"},
      // A suffix needs three words; a particle leaves a given name.
      {"John Jr.", "Jr., John"},
      {"de Gaulle", "Gaulle, de"},
      // Two words opening with a pinyin surname: the surname first, as written.
      {"Wang Xiaobo", "Wang, Xiaobo"},
      {"Ouyang Xiu", "Ouyang, Xiu"},
      {"Xiaobo Wang", "Wang, Xiaobo"},
      {"Wang Xiao Bo", "Bo, Wang Xiao"},
      {"Li", "Li"},
      // Left as they are: one word, a comma already, CJK characters.
      {"Madonna", "Madonna"},
      {"Orwell, George", "Orwell, George"},
      {"王小波", "王小波"},
      {"罗贝托·波拉尼奥", "罗贝托·波拉尼奥"},
      {"J.K. 罗琳", "J.K. 罗琳"},
      {"竹宫 悠由子", "竹宫 悠由子"},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ris_name(c.name), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace quorvel
