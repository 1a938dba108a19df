#include "book/person_name.h"

#include <gtest/gtest.h>

#include <string_view>

namespace quorvel {
namespace {

TEST(PersonName, DropsANationalityMarkAndRoleWordsThatStandAsWords) {
  static const struct {
    std::string_view input, expected;
  } cases[] = {
      {"[日] 竹宫悠由子 著", "竹宫悠由子"},
      {"[日] 泰 绘", "泰"},
      {"[法]西蒙娜·薇依", "西蒙娜·薇依"},
      {"[智利] 罗贝托·波拉尼奥", "罗贝托·波拉尼奥"},
      {"（英）乔治·奥威尔", "乔治·奥威尔"},
      {"(美) 海明威", "海明威"},
      {"〔英〕狄更斯 著", "狄更斯"},
      {"【美】马克·吐温", "马克·吐温"},
      {"[美国] 菲茨杰拉德", "菲茨杰拉德"},
      {"[清] 曹雪芹 著", "曹雪芹"},
      // Several role words, and a role written after a slash.
      {"张三 主编 等", "张三"},
      {"张三/著", "张三"},
      {"张三 文/图", "张三"},
      {"李四 编著", "李四"},
      // A role word that is part of the name stays.
      {"沈从文", "沈从文"},
      {"[中] 沈从文", "沈从文"},
      {"王著", "王著"},
      // Only one mark, only at the start.
      {"[日] [美] 某", "[美] 某"},
      {"某 [日]", "某 [日]"},
      // The rest as the page writes it.
      {"J.K.罗琳", "J.K.罗琳"},
      {"George Orwell", "George Orwell"},
      {"Hongling Zhang", "Hongling Zhang"},
      // A name that would become empty keeps its text.
      {"[日]", "[日]"},
      {"[日] 著", "著"},
      {"著", "著"},
      {"", ""},
      // A bracket that never closes, or closes on nothing, is no mark.
      {"[日 某", "[日 某"},
      {"[] 某", "[] 某"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(person_name(c.input), c.expected) << c.input;
  }
}

}  // namespace
}  // namespace quorvel
