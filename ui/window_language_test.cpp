/*
 * Checks how the window's language is chosen from the environment's values and what the choice
 * does to the help text and to a real CaptureWindow. The plain tests hand their values straight to
 * windowLanguages(), WindowTranslation and parse_window_args(), with no translation installed. The
 * fixture tests install one, build a window under it and read its texts back from widgets looked
 * up by name. Their order matters: message language first, then translation, then window, and the
 * reverse on the way out. Captures are replaced by functions set in the window's session, so the
 * outcomes to be worded are fixed here.
 */
#include "ui/window_language.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSet>
#include <QTest>
#include <QTreeWidget>
#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/messages_language.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_files.h"
#include "ui/capture_window.h"
#include "ui/find_widget.h"
#include "ui/window_options.h"

namespace {

// The four values are passed as arguments, so the environment of the test process plays no part.
// In the third row LC_ALL hides the two variables after it, and with LANGUAGE empty the list is
// just that locale without its codeset, "en_US". In the row with LC_ALL "C" the function returns
// before LANGUAGE is even split.
TEST(WindowLanguage, IsChosenAsGettextChoosesTheMessages) {
  static const struct {
    const char *language, *lcAll, *lcMessages, *lang;
    QStringList wanted;
  } cases[] = {
      {"", "", "", "zh_CN.UTF-8", {"zh_CN"}},
      {"", "", "zh_CN.UTF-8", "en_US.UTF-8", {"zh_CN"}},
      {"", "en_US.UTF-8", "zh_CN.UTF-8", "zh_CN.UTF-8", {"en_US"}},
      {"en", "", "", "zh_CN.UTF-8", {"en"}},
      {"fr:zh_CN", "", "", "zh_CN.UTF-8", {"fr", "zh_CN"}},
      // gettext takes no LANGUAGE for the C locale: English it stays.
      {"zh_CN", "C", "", "zh_CN.UTF-8", {}},
      {"zh_CN", "", "", "", {}},
      {"", "", "", "C.UTF-8", {}},
      {"", "", "POSIX", "zh_CN.UTF-8", {}},
      {"", "", "", "zh_CN.GB18030@variant", {"zh_CN"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(windowLanguages(c.language, c.lcAll, c.lcMessages, c.lang), c.wanted)
        << "LANGUAGE=" << c.language << " LC_ALL=" << c.lcAll << " LC_MESSAGES=" << c.lcMessages
        << " LANG=" << c.lang;
  }
}

// For "en_US" the constructor tries "en_US" and then "en" before it moves on to "zh_CN". The
// "zh_TW" row falls back to "zh" in the same way, so adding a catalogue for "zh" alone would
// change its result and fail this test.
TEST(WindowLanguage, FindsTheChineseTranslationAndNoneForEnglish) {
  static const struct {
    QStringList wanted;
    const char* found;
  } cases[] = {
      {{"zh_CN"}, "zh_CN"},
      {{"fr", "zh_CN"}, "zh_CN"},
      {{"en_US", "zh_CN"}, "zh_CN"},  // no catalogue for English: the next one, as gettext does
      {{"en"}, ""},
      {{"zh_TW"}, ""},  // Simplified Chinese is no translation for Taiwan
      {{}, ""},
  };
  for (const auto& c : cases) {
    const WindowTranslation translation(c.wanted);
    EXPECT_EQ(translation.language(), c.found) << c.wanted.join(':').toStdString();
  }
}

// The translation is handed over by pointer and not installed, because the help is written before
// there is an application. For "en" no catalogue loads, and text() gives back the source string
// itself.
TEST(WindowLanguage, HelpDescribesTheWindowInTheChosenLanguage) {
  static const struct {
    QStringList wanted;
    const char* description;
  } cases[] = {
      {{"zh_CN"}, "抓取窗口：用“粘贴”填入图书页面的地址，用“抓取”抓取它。"},
      {{"en"}, "The capture window: paste a book page's address with Clip, capture it with URL."},
  };
  for (const auto& c : cases) {
    const WindowTranslation translation(c.wanted);
    quorvel::WindowArgs window;
    std::ostringstream out, err;
    EXPECT_EQ(
        quorvel::parse_window_args({"quorvel2ris-gui", "--help"}, window, out, err, &translation),
        0);
    EXPECT_NE(out.str().find(c.description), std::string::npos) << out.str();
  }
}

/// The text of each widget that has a mnemonic, and the key that presses it.
struct Mnemonic {
  QWidget* widget;
  QString text;
};

// The fixed order, two labels and then the buttons, lets the lists of two windows be compared
// index by index. A widget with a new mnemonic has to be named here to be covered by the tests
// below.
std::vector<Mnemonic> mnemonics(const CaptureWindow& window) {
  auto* label = findWidget<QLabel>(window, "addressLabel");
  auto* formatLabel = findWidget<QLabel>(window, "formatLabel");
  std::vector<Mnemonic> found{{label, label->text()}, {formatLabel, formatLabel->text()}};
  for (const char* name :
       {"coreFieldsBox", "openFileButton", "openFolderButton", "undoButton", "folderButton",
        "cookieButton", "clipButton", "captureButton", "stopButton", "quitButton"}) {
    auto* button = findWidget<QAbstractButton>(window, name);
    found.push_back({button, button->text()});
  }
  return found;
}

/// A window built while `languages` is the wanted one, its translation installed meanwhile.
class TranslatedWindow : public ::testing::Test {
 protected:
  // The translation is installed before the window is built, so that texts set by its constructor
  // already go through it. Call TearDown() before opening a second window in one test.
  void open(const QStringList& languages, const quorvel::CaptureSettings& settings = {}) {
    // The session's words come from the program's catalogue, chosen as the window's are.
    messages.emplace(languages.join(QLatin1Char(':')).toStdString().c_str());
    translation = std::make_unique<WindowTranslation>(languages);
    translation->install();
    window = std::make_unique<CaptureWindow>(settings);
    window->show();
  }
  // Undoes open() in reverse, so the window goes while its translation still exists. Resetting an
  // empty member does nothing, so a test may call this itself and the fixture may run it again
  // afterwards.
  void TearDown() override {
    window.reset();
    translation.reset();  // takes itself out of the application
    messages.reset();
  }

  std::optional<quorvel::testing::ScopedMessagesLanguage> messages;
  std::unique_ptr<WindowTranslation> translation;
  std::unique_ptr<CaptureWindow> window;
};

TEST_F(TranslatedWindow, SpeaksChineseWithTheEnglishKeys) {
  // Read from a window built before open() installs the translation; the inner block destroys that
  // window before the Chinese one appears.
  std::vector<QString> englishKeys;
  {
    CaptureWindow english;
    for (const Mnemonic& m : mnemonics(english))
      englishKeys.push_back(QKeySequence::mnemonic(m.text).toString());
  }
  open({"zh_CN"});
  // Button and label texts keep their "&" marker, while the accessible name has none. Of the
  // folder's line the first four characters are compared, the word and its colon, and the rest is
  // left unchecked.
  const struct {
    QString shown;
    const char* expected;
  } texts[] = {
      {findWidget<QLabel>(*window, "addressLabel")->text(), "图书页面地址或 ISBN(&B)"},
      {findWidget<QPushButton>(*window, "clipButton")->text(), "粘贴(&C)"},
      {findWidget<QPushButton>(*window, "captureButton")->text(), "抓取(&U)"},
      {findWidget<QPushButton>(*window, "quitButton")->text(), "退出(&Q)"},
      {findWidget<QPushButton>(*window, "undoButton")->text(), "撤销上次抓取(&N)"},
      {findWidget<QPushButton>(*window, "clipButton")->accessibleName(), "粘贴"},
      {window->statusText(), "粘贴图书页面的地址或 ISBN，然后点“抓取”"},
      {findWidget<QLabel>(*window, "folderLine")->accessibleName().left(4), "文件夹："},
  };
  // Streamed rather than compared as std::string, which gtest would print as escaped bytes.
  for (const auto& t : texts)
    EXPECT_TRUE(t.shown == QString::fromUtf8(t.expected))
        << t.shown.toStdString() << " instead of " << t.expected;

  // The same letters as in English, so that Alt+C is Clip's in every language, and none twice.
  const std::vector<Mnemonic> chinese = mnemonics(*window);
  // Fatal on a mismatch, because the loop indexes both lists with the same i.
  ASSERT_EQ(chinese.size(), englishKeys.size());
  QSet<QString> seen;
  for (std::size_t i = 0; i < chinese.size(); ++i) {
    // "&Clip" and "粘贴(&C)" both give Alt+C here. A text without a marker gives an empty key, so a
    // second such text would be reported as a duplicate.
    const QString key = QKeySequence::mnemonic(chinese[i].text).toString();
    EXPECT_EQ(key.toStdString(), englishKeys[i].toStdString()) << chinese[i].text.toStdString();
    EXPECT_FALSE(seen.contains(key)) << key.toStdString() << " twice";
    seen.insert(key);
  }

  // Qt matches shortcuts against the active window, so the key press below needs this wait. The
  // key is sent to the address entry rather than to the button, so that the mnemonic itself has to
  // trigger Clip, which then fills the entry from the clipboard.
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  QGuiApplication::clipboard()->setText("http://127.0.0.1/subject/2/");
  QTest::keyClick(findWidget<QLineEdit>(*window, "addressEntry"), Qt::Key_C, Qt::AltModifier);
  EXPECT_EQ(findWidget<QLineEdit>(*window, "addressEntry")->text().toStdString(),
            "http://127.0.0.1/subject/2/");
}

TEST_F(TranslatedWindow, SaysItsOwnPartOfAnOutcomeInChinese) {
  open({"zh_CN"});
  // Gives the same record for whatever address is captured. Its values are picked for the summary
  // below: more authors than are shown by name, a date with a month, and a warning in English.
  window->session().capture = [](const std::string&, const quorvel::CaptureSettings&,
                                 const quorvel::CaptureHooks&) {
    quorvel::CaptureResult result;
    result.path = "书名.ris";
    result.record.title = "书名";
    result.record.authors = {"甲", "乙", "丙"};
    result.record.date = "2021-5";
    result.warnings = {"a core warning"};
    result.record_text = "TY  - BOOK\r\n";
    return result;
  };
  // With an empty entry startCapture() reports its failure at once, so the status is read without
  // waiting.
  findWidget<QLineEdit>(*window, "addressEntry")->clear();
  window->startCapture();
  EXPECT_TRUE(
      window->statusText() ==
      QString::fromUtf8("抓取失败：地址栏是空的：请在浏览器中复制图书页面的地址，然后按“粘贴”"))
      << window->statusText().toStdString();
  window->captureAddress("http://127.0.0.1/subject/2/");
  // qWaitFor() keeps processing events while it waits, and gives up after 5000 ms.
  ASSERT_TRUE(QTest::qWaitFor([this] { return !window->isCapturing(); }, 5000));
  const QStringList lines = window->statusText().split('\n');
  ASSERT_EQ(lines.size(), 5) << window->statusText().toStdString();
  // Three authors become two names and "1 more", and "2021-5" is shortened to 2021. The warning's
  // own words stay as the capture gave them, with just the label before them translated.
  const struct {
    QString shown;
    const char* expected;
  } summary[] = {
      {lines[2], "甲、乙 及另外 1 人 · 2021"},
      {lines[3], "本窗口已写入 1 条记录"},
      {lines[4], "警告：a core warning"},
  };
  for (const auto& line : summary)
    EXPECT_TRUE(line.shown == QString::fromUtf8(line.expected))
        << line.shown.toStdString() << " instead of " << line.expected;
  const QTreeWidgetItem* listed = findWidget<QTreeWidget>(*window, "captureList")->topLevelItem(0);
  // topLevelItem() returns null when the list has no such row.
  ASSERT_NE(listed, nullptr);
  EXPECT_TRUE(listed->text(1) == QString::fromUtf8("已写入")) << listed->text(1).toStdString();
  EXPECT_TRUE(findWidget<QTreeWidget>(*window, "captureList")->headerItem()->text(1) ==
              QString::fromUtf8("结果"));

  // The window's offer of its cookie button, after the session's words.
  window->session().capture = [](const std::string&, const quorvel::CaptureSettings&,
                                 const quorvel::CaptureHooks&) -> quorvel::CaptureResult {
    // The text "refused" has to appear unchanged between the window's translated words.
    throw quorvel::PageStatusError(403, "refused");
  };
  ::testing::internal::CaptureStderr();
  window->captureAddress("http://127.0.0.1/subject/3/");
  // The result is kept and asserted after the captured stderr has been released; asserting here
  // could leave the test with stderr still redirected.
  const bool ended = QTest::qWaitFor([this] { return !window->isCapturing(); }, 5000);
  ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(ended);
  EXPECT_TRUE(window->statusText() ==
              QString::fromUtf8("抓取失败：refused（点击“设置 Cookie…”，Alt+K）"))
      << window->statusText().toStdString();
}

TEST_F(TranslatedWindow, OpensWideEnoughForItsTextsWholeInEachLanguage) {
  const quorvel::testing::ScopedTempDir home;
  // HOME points at the temporary folder, so the folder below it can be shown from "~" whatever the
  // temporary path is.
  const quorvel::testing::ScopedEnv homeVariable("HOME", home.path().string().c_str());
  quorvel::CaptureSettings settings;
  settings.folder = home.path() / "Documents" / "References" / "Books";
  std::filesystem::create_directories(settings.folder);
  for (const QStringList& languages : {QStringList{"en_US"}, QStringList{"zh_CN"}}) {
    const std::string language = languages.front().toStdString();
    open(languages, settings);
    // Widths mean something once the window is on screen and its pending layout events, handled
    // next, are done.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    QApplication::processEvents();
    // A short folder is shown whole, and so is the cookie's line.
    for (const char* name : {"folderLine", "cookieLine"}) {
      const QLabel* line = findWidget<QLabel>(*window, name);
      // A line cut to fit would differ from its fullText property.
      EXPECT_EQ(line->text(), line->property("fullText").toString()) << language << ' ' << name;
      EXPECT_TRUE(line->toolTip().isEmpty()) << language << ' ' << name;
    }
    EXPECT_TRUE(
        findWidget<QLabel>(*window, "folderLine")->text().endsWith("~/Documents/References/Books"))
        << findWidget<QLabel>(*window, "folderLine")->text().toStdString();
    // Every button shows its words whole, the Stop button too once a capture runs.
    for (const Mnemonic& m : mnemonics(*window)) {
      // A layout gives hidden widgets no room, so their width says nothing.
      if (!m.widget->isVisible()) continue;
      // The size hint is the width that the whole text needs; a layout may stretch a widget beyond
      // it.
      EXPECT_GE(m.widget->width(), m.widget->sizeHint().width())
          << language << ' ' << m.text.toStdString();
    }
    // The opposite bound: making room for the texts must not push the window past the screen.
    EXPECT_LE(window->frameGeometry().width(), window->screen()->availableGeometry().width());
    // Clears the way for the next open(), and destroys the window before the temporary home is
    // removed at the end of the test.
    TearDown();
  }
}

// No catalogue loads for "en_US", so install() returns without doing anything and tr() yields the
// source texts.
TEST_F(TranslatedWindow, StaysEnglishWhenEnglishIsWanted) {
  open({"en_US"});
  EXPECT_EQ(findWidget<QPushButton>(*window, "clipButton")->text().toStdString(), "&Clip");
  EXPECT_EQ(findWidget<QLabel>(*window, "addressLabel")->text().toStdString(),
            "&Book page address or ISBN");
  EXPECT_EQ(window->statusText().toStdString(),
            "Paste a book page's address or ISBN, then press URL");
}

}  // namespace
