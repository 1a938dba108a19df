#include "ui/tkurl.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QStringList>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTextDocument>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>
#include <filesystem>
#include <iostream>
#include <string>
#include <utility>

#include "text/visible_controls.h"

namespace {

constexpr int entry_width_chars = 50;
// The window manager's frame is unknown until the window is shown; this leaves room for the
// borders of the usual ones.
constexpr int window_frame_allowance = 16;

QString activeColours(const char* background) {
  // Only the active look is set, so the button keeps the style's own normal look.
  return QStringLiteral("QPushButton:enabled:hover, QPushButton:pressed "
                        "{ color: white; background-color: %1; }")
      .arg(QLatin1String(background));
}

/// The width of a field that shows `chars` digits, its frame included.
int widthForChars(QLineEdit* field, int chars) {
  const QFontMetrics metrics(field->font());
  const QSize text(metrics.horizontalAdvance(QString(chars, QLatin1Char('0'))), metrics.height());
  QStyleOptionFrame option;
  option.initFrom(field);
  option.lineWidth = field->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, field);
  return field->style()->sizeFromContents(QStyle::CT_LineEdit, &option, text, field).width();
}

QPushButton* makeButton(const QString& text, const char* activeBackground, QWidget* parent) {
  auto* button = new QPushButton(text, parent);
  button->setStyleSheet(activeColours(activeBackground));
  // A click leaves the focus in the address field, so that Enter and Space keep meaning what
  // they meant; Tab still reaches the buttons.
  button->setFocusPolicy(Qt::TabFocus);
  return button;
}

/// Text from outside (a page, an address, a path) for a label or a message: its control
/// characters and line breaks as visible escapes.
QString fromOutside(const std::string& text) {
  return QString::fromStdString(quorvel::visible_controls(text));
}

/// A tooltip that shows `text` as it is: Qt takes a tooltip that merely looks like markup (a
/// title holding "&lt;", say) for rich text.
QString plainToolTip(const QString& text) { return Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal); }

/// Why `text` cannot be captured, or the empty text when it is a web address or an ISBN.
QString addressProblem(const QString& text, const std::string& site) {
  if (text.isEmpty()) {
    return QStringLiteral("the address field is empty: copy a book page's address in the "
                          "browser and press Clip");
  }
  try {
    quorvel::web_address(text.toStdString(), site);
  } catch (const quorvel::AddressError& e) {
    return fromOutside(e.what());
  }
  return {};
}

QString fromPath(const std::filesystem::path& path) {
  return QString::fromStdU16String(path.u16string());
}

QString capitalized(QString text) {
  if (!text.isEmpty()) text[0] = text[0].toUpper();
  return text;
}

}  // namespace

tkURL::tkURL(quorvel::CaptureOptions options, std::string risDir,
             std::optional<std::string> series)
    : entry(new QLineEdit(&top)),
      cwd(QStringLiteral("None")),
      label(new QLabel(cwd, &top)),
      frame(new QWidget(&top)),
      bClip(makeButton(QStringLiteral("&Clip"), "red", frame)),
      bUrl(makeButton(QStringLiteral("&URL"), "blue", frame)),
      bQuit(makeButton(QStringLiteral("&Quit"), "red", frame)),
      openFolder([](const QUrl& folder) { QDesktopServices::openUrl(folder); }),
      options_(std::move(options)),
      risDir_(std::move(risDir)),
      series_(std::move(series)) {
  top.setWindowTitle(QStringLiteral("quorvel2ris"));
  // The label tells each retry in words; the fetch's one-word reports are for nobody here.
  options_.hooks.report = [](std::string_view) {};
  capture = [dir = risDir_, series = series_](const std::string& address,
                                              const quorvel::CaptureOptions& how) {
    return quorvel::book_info(address, dir, series, how);
  };

  auto* column = new QVBoxLayout(&top);
  // The window is as wide as the field, and never wider than the screen; the label wraps within
  // that width, so that neither a long title nor a long message moves the buttons sideways.
  const QMargins margins = column->contentsMargins();
  const QScreen* screen = QGuiApplication::primaryScreen();
  const int screenRoom = screen ? screen->availableGeometry().width() - margins.left() -
                                      margins.right() - window_frame_allowance
                                : widthForChars(entry, entry_width_chars);
  textWidth_ = std::min(widthForChars(entry, entry_width_chars), screenRoom);
  entry->setFixedWidth(textWidth_);

  label->setAlignment(Qt::AlignCenter);
  label->setWordWrap(true);
  label->setFixedWidth(textWidth_);
  // Room for a path and its count, so that the buttons stay put from one capture to the next;
  // only warnings and long failures make the window taller.
  label->setTextFormat(Qt::RichText);
  // A sample with a Chinese title, whose fallback font makes a taller line than Latin.
  label->setText(QString::fromUtf8("<a href=\"#\">/书名.ris</a><br>1 record"));
  label->setMinimumHeight(label->sizeHint().height());
  setCwd(cwd);
  // Selectable and copyable (Ctrl+C once clicked, or its context menu); the path is a link.
  label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard |
                                 Qt::LinksAccessibleByMouse);

  auto* row = new QHBoxLayout(frame);
  row->setContentsMargins(0, 0, 0, 0);
  row->addWidget(bClip);
  row->addWidget(bUrl);
  row->addStretch();
  row->addWidget(bQuit);

  // The height follows the label's lines; the width is fixed above.
  column->setSizeConstraint(QLayout::SetFixedSize);
  column->addWidget(entry, 0, Qt::AlignHCenter);
  column->addWidget(label, 0, Qt::AlignHCenter);
  column->addWidget(frame, 0, Qt::AlignHCenter);

  connect(bClip, &QPushButton::clicked, this, &tkURL::entryClip);
  connect(bUrl, &QPushButton::clicked, this, &tkURL::getEntry);
  connect(bQuit, &QPushButton::clicked, this, &tkURL::quit);
  connect(entry, &QLineEdit::returnPressed, bUrl, &QPushButton::click);
  connect(new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), &top), &QShortcut::activated, this,
          &tkURL::quit);
  connect(new QShortcut(QKeySequence(Qt::Key_Escape), &top), &QShortcut::activated, this,
          &tkURL::stopCapture);
  connect(label, &QLabel::linkActivated, this,
          [this](const QString& link) { openFolder(QUrl(link)); });
  entry->setFocus();
}

tkURL::~tkURL() = default;

void tkURL::show() {
  top.show();
  top.activateWindow();
}

QString tkURL::fitted(const QString& text) const {
  // Word wrapping cannot break a word, so a word wider than the label, such as a path or an
  // address, is shortened in its middle instead.
  const QFontMetrics metrics(label->font());
  QStringList lines = text.split(QLatin1Char('\n'));
  for (QString& line : lines) {
    QStringList words = line.split(QLatin1Char(' '));
    for (QString& word : words) {
      if (metrics.horizontalAdvance(word) > textWidth_)
        word = metrics.elidedText(word, Qt::ElideMiddle, textWidth_);
    }
    line = words.join(QLatin1Char(' '));
  }
  return lines.join(QLatin1Char('\n'));
}

void tkURL::setCwd(const QString& text) {
  cwd = text;
  const QString shown = fitted(text);
  label->setTextFormat(Qt::PlainText);  // titles may hold "<" or "&"; they are names, not markup
  label->setText(shown);
  label->setToolTip(shown == text ? QString() : plainToolTip(text));
}

bool tkURL::isCapturing() const { return running_ != nullptr; }

void tkURL::entryClip() {
  entry->clear();
  entry->insert(QGuiApplication::clipboard()->text().trimmed());
  entry->setFocus();  // Alt+C gave the focus to the button; Enter is to capture next
}

void tkURL::getEntry() {
  if (isCapturing()) return;
  // Addresses copied from a browser or a text often bring a line break or blanks along.
  const QString url = entry->text().trimmed();
  if (url != entry->text()) entry->setText(url);
  entry->setFocus();
  if (const QString problem = addressProblem(url, options_.site); !problem.isEmpty()) {
    showFailure(problem);
    return;
  }

  bUrl->setEnabled(false);
  setCwd(QStringLiteral("Capturing %1").arg(url));
  const unsigned number = ++captures_;
  // The capture thread tells these only until it is stopped, which happens before this window goes.
  auto progress = [this, number](const std::string& words) {
    QMetaObject::invokeMethod(
        this, [this, number, text = fromOutside(words)] { showProgress(number, text); },
        Qt::QueuedConnection);
  };
  auto done = [this, number] {
    QMetaObject::invokeMethod(this, [this, number] { finishCapture(number); }, Qt::QueuedConnection);
  };
  running_ = std::make_unique<CaptureThread>(
      [capture = capture, address = url.toStdString()](const quorvel::CaptureOptions& options) {
        return capture(address, options);
      },
      options_, std::move(progress), std::move(done));
}

void tkURL::stopCapture() {
  if (!isCapturing()) return;
  // The fetch and the pauses end at once and a parse is left to end alone; a record already
  // being written is finished whole, and then the outcome says so.
  const CaptureThread::Outcome outcome = running_->stop();
  running_.reset();
  showOutcome(outcome);
}

void tkURL::quit() {
  if (isCapturing()) {
    const CaptureThread::Outcome outcome = running_->stop();
    running_.reset();
    if (outcome.stopped) std::cerr << "Capture stopped; nothing was written\n";
  }
  QCoreApplication::quit();
}

void tkURL::showProgress(unsigned number, const QString& words) {
  if (number == captures_ && isCapturing()) setCwd(capitalized(words));
}

void tkURL::finishCapture(unsigned number) {
  // A capture stopped with Esc has shown its outcome already.
  if (number != captures_ || !isCapturing()) return;
  // The capture thread posts this as its last act, so the wait is immediate.
  const CaptureThread::Outcome outcome = running_->finish();
  running_.reset();
  showOutcome(outcome);
}

void tkURL::showOutcome(const CaptureThread::Outcome& outcome) {
  bUrl->setEnabled(true);
  if (outcome.result) {
    showResult(*outcome.result);
  } else if (outcome.stopped) {
    setCwd(QStringLiteral("Capture stopped; nothing was written"));
  } else {
    showFailure(fromOutside(outcome.failure));
  }
}

void tkURL::showResult(const quorvel::CaptureResult& result) {
  ++written_;
  const std::filesystem::path file = std::filesystem::absolute(result.path);
  // A file name holds no control character, but the folder named with -o might.
  const QString path = fromOutside(file.string());
  const QString count = written_ == 1 ? QStringLiteral("1 record written by this window")
                                      : QStringLiteral("%1 records written by this window").arg(written_);
  QStringList lines{path, count};
  for (const std::string& warning : result.warnings)
    lines << QStringLiteral("Warning: ") + fromOutside(warning);
  cwd = lines.join(QLatin1Char('\n'));

  // The path is a link to its folder; everything else stays plain text, escaped.
  const QString folder = QUrl::fromLocalFile(fromPath(file.parent_path())).toString(QUrl::FullyEncoded);
  // The path is shortened as a whole, even when the title in it has blanks: one line keeps the
  // buttons where they were.
  const QString shownPath = QFontMetrics(label->font()).elidedText(path, Qt::ElideMiddle, textWidth_);
  QString html = QStringLiteral("<a href=\"%1\">%2</a>")
                     .arg(folder.toHtmlEscaped(), shownPath.toHtmlEscaped());
  for (qsizetype i = 1; i < lines.size(); ++i)
    html += QStringLiteral("<br>") + fitted(lines[i]).toHtmlEscaped();
  label->setTextFormat(Qt::RichText);
  label->setText(html);
  label->setToolTip(plainToolTip(cwd + QStringLiteral("\n(click the path to open its folder)")));
}

void tkURL::showFailure(const QString& message) {
  const QString text = QStringLiteral("Capture failed: ") + message;
  std::cerr << text.toStdString() << '\n';
  setCwd(text);
}
