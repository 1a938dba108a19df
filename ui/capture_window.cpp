#include "ui/capture_window.h"

#include <QCheckBox>
#include <QClipboard>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QShortcut>
#include <QShortcutEvent>
#include <QSignalBlocker>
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

#include "fetch/default_headers.h"
#include "platform/platform.h"
#include "ris/ris_write.h"
#include "text/error.h"
#include "text/translation.h"
#include "text/visible_controls.h"
#include "ui/cookie_dialog.h"
#include "ui/instant_button.h"
#include "ui/record_undo.h"

namespace {

constexpr int address_width_chars = 50;
// The window manager's frame is unknown until the window is shown; this leaves room for the
// borders of the usual ones.
constexpr int window_frame_allowance = 16;
// How many authors the summary names before it counts the rest.
constexpr std::size_t summary_authors = 2;
const QString folder_key = QStringLiteral("folder");
const QString more_fields_key = QStringLiteral("moreFields");
const char* const full_text_property = "fullText";

QString activeColours(const char* background) {
  // Only the active look is set, so the button keeps the style's own normal look.
  return QStringLiteral(
             "QPushButton:enabled:hover, QPushButton:pressed "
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

/// A button with its words for assistive technology and its tooltip, which names its keys.
QPushButton* makeButton(const QString& text, const QString& name, const QString& tip,
                        QWidget* parent, const char* activeBackground = nullptr) {
  auto* button = new InstantButton(text, parent);
  if (activeBackground) button->setStyleSheet(activeColours(activeBackground));
  button->setAccessibleName(name);
  button->setToolTip(tip);
  return button;
}

/// A one-line label that shortens its text in the middle to the width it is given, the whole
/// text in its tooltip, and never asks for more width than the window has.
QLabel* makeLine(QWidget* parent) {
  auto* line = new QLabel(parent);
  line->setTextFormat(Qt::PlainText);
  line->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  return line;
}

/// Text from outside (a page, an address, a path) for a label or a message: its control
/// characters and line breaks as visible escapes.
QString fromOutside(const std::string& text) {
  return QString::fromStdString(quorvel::visible_controls(text));
}

/// A tooltip that shows `text` as it is: Qt takes a tooltip that merely looks like markup (a
/// title holding "&lt;", say) for rich text.
QString plainToolTip(const QString& text) {
  return Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal);
}

void elide(QLabel* line) {
  const QString full = line->property(full_text_property).toString();
  const QString shown =
      line->fontMetrics().elidedText(full, Qt::ElideMiddle, line->contentsRect().width());
  line->setText(shown);
  line->setToolTip(shown == full ? QString() : plainToolTip(full));
}

void setLine(QLabel* line, const QString& text) {
  line->setProperty(full_text_property, text);
  line->setAccessibleName(text);
  elide(line);
}

/// Why `text` cannot be captured, or the empty text when it is a web address or an ISBN.
QString addressProblem(const QString& text, const std::string& site) {
  if (text.isEmpty()) {
    return QCoreApplication::translate("CaptureWindow",
                                       "the address field is empty: copy a book page's "
                                       "address in the browser and press Clip");
  }
  try {
    quorvel::web_address(text.toStdString(), site);
  } catch (const quorvel::AddressError& e) {
    return fromOutside(e.what());
  }
  return {};
}

/// A failure that is no Error of the program's: a fault in the window itself.
QString internalError(const std::string& what) {
  return QCoreApplication::translate("CaptureWindow", "internal error: %1; please report it")
      .arg(fromOutside(what));
}

QString fromPath(const std::filesystem::path& path) {
  return QString::fromStdU16String(path.u16string());
}

/// `path` with the home folder written "~", as the user knows it.
QString homeShortened(const QString& path) {
  const QString home = QDir::homePath();
  if (home.size() > 1 && (path == home || path.startsWith(home + QLatin1Char('/'))))
    return QLatin1Char('~') + path.mid(home.size());
  return path;
}

QString capitalized(QString text) {
  if (!text.isEmpty()) text[0] = text[0].toUpper();
  return text;
}

QString countText(int records) {
  // English, the source, says "1 record" without a translation for its plural.
  return records == 1
             ? QCoreApplication::translate("CaptureWindow", "1 record written by this window")
             : QCoreApplication::translate("CaptureWindow", "%n records written by this window",
                                           nullptr, records);
}

/// Two lines that let the reader see at once whether the right book was captured: its title,
/// then its first authors, year and ISBN.
QStringList recordSummary(const quorvel::BookRecord& record) {
  QStringList facts;
  if (!record.authors.empty()) {
    QStringList names;
    for (std::size_t i = 0; i < record.authors.size() && i < summary_authors; ++i)
      names << fromOutside(record.authors[i]);
    QString authors =
        names.join(QCoreApplication::translate("CaptureWindow", ", ", "between authors' names"));
    if (record.authors.size() > summary_authors) {
      const int unnamed = static_cast<int>(record.authors.size() - summary_authors);
      authors = QCoreApplication::translate("CaptureWindow", "%1 and %n more",
                                            "authors named, then how many are not", unnamed)
                    .arg(authors);
    }
    facts << authors;
  }
  // The year is what the record's PY line holds.
  if (const QString year = fromOutside(record.date).left(4); !year.isEmpty()) facts << year;
  if (!record.isbn.empty()) facts << QStringLiteral("ISBN ") + fromOutside(record.isbn);
  const QString title = fromOutside(record.title);
  return {title.isEmpty() ? QCoreApplication::translate("CaptureWindow", "(no title)") : title,
          facts.isEmpty()
              ? QCoreApplication::translate("CaptureWindow", "no author, year or ISBN on the page")
              : facts.join(QStringLiteral(" · "))};
}

/// How the site's refusal of a reader ends, in the messages' language: its advice to save a fresh
/// cookie, which the window can follow up with the button that does so.
QString cookieAdvice() {
  const std::string refusal = quorvel::message(
      "the site refused the request (HTTP status {0}): open the page in your browser, sign in, and "
      "save a fresh cookie",
      {"\x01"});
  return QString::fromStdString(refusal.substr(refusal.find('\x01') + 1));
}

/// The addresses a drop brings: its links, else the lines of its text.
QStringList droppedAddresses(const QMimeData* data) {
  QStringList addresses;
  if (data->hasUrls()) {
    for (const QUrl& url : data->urls()) addresses << url.toString();
  } else if (data->hasText()) {
    for (const QString& line : data->text().split(QLatin1Char('\n'), Qt::SkipEmptyParts))
      if (!line.trimmed().isEmpty()) addresses << line.trimmed();
  }
  return addresses;
}

/// The output folder as the captures' file paths begin, ending in its separator; the working
/// folder when none was chosen.
QString folderText(const std::filesystem::path& folder) {
  return folder.empty() ? QDir::currentPath()
                        : QString::fromStdString(quorvel::platform::utf8_of(folder / ""));
}

}  // namespace

CaptureWindow::CaptureWindow(quorvel::CaptureSettings settings, quorvel::CaptureHooks hooks)
    : addressLabel(new QLabel(tr("&Book page address or ISBN"), this)),
      addressEntry(new QLineEdit(this)),
      statusText_(tr("None", "the status before the first capture")),
      statusLabel(new QLabel(statusText_, this)),
      openFileButton(makeButton(tr("Open &file"), tr("Open file"),
                                tr("Open the file with the program your desktop uses for RIS "
                                   "files, a reference manager say (Alt+F)"),
                                this)),
      openFolderButton(makeButton(tr("Open fol&der"), tr("Open folder"),
                                  tr("Show the file's folder in the file manager (Alt+D)"), this)),
      undoButton(makeButton(tr("U&ndo last capture"), tr("Undo last capture"),
                            tr("Remove the record this window appended last, while its file "
                               "still ends with it (Ctrl+Z)"),
                            this)),
      folderLine(makeLine(this)),
      folderButton(makeButton(tr("F&older…"), tr("Choose folder"),
                              tr("Choose the folder the records go to; it is remembered (Alt+O)"),
                              this)),
      moreFieldsBox(new QCheckBox(tr("&More fields"), this)),
      cookieLine(makeLine(this)),
      cookieButton(makeButton(tr("Set coo&kie…"), tr("Set cookie"),
                              tr("Paste your login cookie for the catalogue; it is saved "
                                 "readable by you alone (Alt+K)"),
                              this)),
      buttonRow(new QWidget(this)),
      clipButton(makeButton(tr("&Clip"), tr("Clip"),
                            tr("Paste the address from the clipboard into the field (Alt+C)"),
                            buttonRow, "red")),
      captureButton(makeButton(tr("&URL"), tr("Capture"),
                               tr("Capture the book page in the field; during a capture it "
                                  "waits its turn (Alt+U, Enter)"),
                               buttonRow, "blue")),
      quitButton(makeButton(tr("&Quit"), tr("Quit"),
                            tr("Stop the capture and close the window (Alt+Q, Ctrl+Q)"), buttonRow,
                            "red")),
      captureSettings_(std::move(settings)),
      hooks_(std::move(hooks)) {
  setWindowTitle(QStringLiteral("quorvel2ris"));
  // Each widget is known by its member's name, by which tests find it.
  const std::pair<QWidget*, const char*> named[] = {{addressLabel, "addressLabel"},
                                                    {addressEntry, "addressEntry"},
                                                    {statusLabel, "statusLabel"},
                                                    {openFileButton, "openFileButton"},
                                                    {openFolderButton, "openFolderButton"},
                                                    {undoButton, "undoButton"},
                                                    {folderLine, "folderLine"},
                                                    {folderButton, "folderButton"},
                                                    {moreFieldsBox, "moreFieldsBox"},
                                                    {cookieLine, "cookieLine"},
                                                    {cookieButton, "cookieButton"},
                                                    {buttonRow, "buttonRow"},
                                                    {clipButton, "clipButton"},
                                                    {captureButton, "captureButton"},
                                                    {quitButton, "quitButton"}};
  for (const auto& [widget, name] : named) widget->setObjectName(QLatin1String(name));
  // Set here rather than among the initializers, where lupdate would lose the class of the tr()
  // calls after them.
  openUrl = [](const QUrl& url) { QDesktopServices::openUrl(url); };
  chooseFolder = [this](const QString& start) {
    return QFileDialog::getExistingDirectory(this, tr("Folder for the records"), start);
  };
  askCookie = [this](const std::filesystem::path& file) -> std::optional<QString> {
    CookieDialog dialog(file, this);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return dialog.cookie();
  };
  // The label tells each retry in words; the fetch's one-word reports are for nobody here.
  hooks_.fetch.report = [](std::string_view) {};
  capture = [](const std::string& address, const quorvel::CaptureSettings& how,
               const quorvel::CaptureHooks& told) {
    return quorvel::capture_address(address, how, told);
  };

  auto* column = new QVBoxLayout(this);
  // The window is at least as wide as the field at its usual size, and never wider than the
  // screen; the label wraps within the width, so that neither a long title nor a long message
  // moves the buttons sideways. The user may widen the window; the field and the label grow.
  const QMargins margins = column->contentsMargins();
  const QScreen* screen = QGuiApplication::primaryScreen();
  const int screenRoom = screen ? screen->availableGeometry().width() - margins.left() -
                                      margins.right() - window_frame_allowance
                                : widthForChars(addressEntry, address_width_chars);
  minimumTextWidth_ = std::min(widthForChars(addressEntry, address_width_chars), screenRoom);
  textWidth_ = minimumTextWidth_;
  addressLabel->setBuddy(addressEntry);
  addressEntry->setMinimumWidth(minimumTextWidth_);
  addressEntry->setAccessibleName(tr("Book page address or ISBN"));
  addressEntry->setToolTip(
      tr("Paste a book page's address with Clip, then press Enter; "
         "a link dropped on the window is captured too"));
  // A link dropped anywhere on the window, the field included, is captured.
  addressEntry->setAcceptDrops(false);
  setAcceptDrops(true);

  statusLabel->setAlignment(Qt::AlignCenter);
  statusLabel->setWordWrap(true);
  statusLabel->setMinimumWidth(minimumTextWidth_);
  statusLabel->setAccessibleName(tr("Status"));
  // Room for a path, the record's summary and the count, so that the buttons stay put from one
  // capture to the next; only warnings and long failures make the window taller.
  statusLabel->setTextFormat(Qt::RichText);
  // A sample with a Chinese title, whose fallback font makes a taller line than Latin.
  statusLabel->setText(
      QString::fromUtf8("<a href=\"#\">/书名.ris</a><br>书名<br>作者 · 2021<br>1 record"));
  minimumStatusHeight_ = statusLabel->heightForWidth(minimumTextWidth_);
  setStatusText(statusText_);
  // Selectable and copyable (Ctrl+C once clicked, or its context menu); the path is a link.
  statusLabel->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard |
                                       Qt::LinksAccessibleByMouse);

  auto* actions = new QHBoxLayout;
  actions->addWidget(openFileButton);
  actions->addWidget(openFolderButton);
  actions->addWidget(undoButton);
  actions->addStretch();

  moreFieldsBox->setAccessibleName(tr("More fields"));
  moreFieldsBox->setToolTip(
      tr("Also write the page count, first-language title, the "
         "page's address and the catalogue; it is remembered (Alt+M)"));
  moreFieldsBox->setFocusPolicy(Qt::TabFocus);
  moreFieldsBox->setChecked(captureSettings_.more_fields);
  auto* settingsRow = new QHBoxLayout;
  settingsRow->addWidget(folderLine, 1);
  settingsRow->addWidget(folderButton);
  settingsRow->addWidget(moreFieldsBox);
  auto* cookieRow = new QHBoxLayout;
  cookieRow->addWidget(cookieLine, 1);
  cookieRow->addWidget(cookieButton);

  auto* row = new QHBoxLayout(buttonRow);
  row->setContentsMargins(0, 0, 0, 0);
  row->addWidget(clipButton);
  row->addWidget(captureButton);
  row->addStretch();
  row->addWidget(quitButton);

  // The height follows the label's lines; the width is the user's, from the least above.
  column->setSizeConstraint(QLayout::SetMinAndMaxSize);
  column->addWidget(addressLabel);
  column->addWidget(addressEntry);
  column->addWidget(statusLabel);
  column->addLayout(actions);
  column->addLayout(settingsRow);
  column->addLayout(cookieRow);
  column->addWidget(buttonRow);
  for (QWidget* widget : std::initializer_list<QWidget*>{addressLabel, addressEntry, statusLabel,
                                                         folderLine, cookieLine, buttonRow})
    widget->setSizePolicy(widget->sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
  fitHeight();

  // Tab goes from the field to what comes next in a capture, then to the settings.
  QWidget* const tabOrder[] = {addressEntry,     clipButton, captureButton, openFileButton,
                               openFolderButton, undoButton, folderButton,  moreFieldsBox,
                               cookieButton,     quitButton};
  for (std::size_t i = 1; i < std::size(tabOrder); ++i)
    QWidget::setTabOrder(tabOrder[i - 1], tabOrder[i]);

  // Every connection goes through guarded(): an exception must not leave a slot.
  const auto slot = [this](void (CaptureWindow::*action)()) {
    return [this, action] { guarded([this, action] { (this->*action)(); }); };
  };
  connect(clipButton, &QPushButton::clicked, this, slot(&CaptureWindow::pasteAddress));
  connect(captureButton, &QPushButton::clicked, this, slot(&CaptureWindow::startCapture));
  connect(quitButton, &QPushButton::clicked, this, slot(&CaptureWindow::quit));
  connect(openFileButton, &QPushButton::clicked, this,
          [this] { guarded([this] { openLastFile(false); }); });
  connect(openFolderButton, &QPushButton::clicked, this,
          [this] { guarded([this] { openLastFile(true); }); });
  connect(undoButton, &QPushButton::clicked, this, slot(&CaptureWindow::undoLastCapture));
  connect(folderButton, &QPushButton::clicked, this, slot(&CaptureWindow::chooseOutputFolder));
  connect(cookieButton, &QPushButton::clicked, this, slot(&CaptureWindow::setCookie));
  connect(moreFieldsBox, &QCheckBox::toggled, this, [this](bool on) {
    guarded([this, on] {
      captureSettings_.more_fields = on;
      if (settings_) settings_->setValue(more_fields_key, on);
    });
  });
  connect(addressEntry, &QLineEdit::returnPressed, captureButton, &QPushButton::click);
  connect(new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), this), &QShortcut::activated, this,
          slot(&CaptureWindow::quit));
  connect(new QShortcut(QKeySequence(Qt::Key_Escape), this), &QShortcut::activated, this,
          slot(&CaptureWindow::stopCapture));
  connect(new QShortcut(QKeySequence::Undo, this), &QShortcut::activated, this,
          slot(&CaptureWindow::undoLastCapture));
  connect(statusLabel, &QLabel::linkActivated, this,
          [this](const QString& link) { guarded([this, &link] { openUrl(QUrl(link)); }); });
  addressEntry->installEventFilter(this);
  moreFieldsBox->installEventFilter(this);
  for (QLabel* watched : {statusLabel, folderLine, cookieLine}) watched->installEventFilter(this);

  showFolder();
  showCookie();
  openFileButton->setEnabled(false);
  openFolderButton->setEnabled(false);
  undoButton->setEnabled(false);
  addressEntry->setFocus();
}

CaptureWindow::~CaptureWindow() = default;

void CaptureWindow::setVisible(bool visible) {
  QWidget::setVisible(visible);
  if (visible) activateWindow();
}

bool CaptureWindow::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::ShortcutOverride:
      // Ctrl+Z takes back the last capture, also while the field has the focus; the field's
      // own undo of typing is what Clip does anyway.
      if (watched == addressEntry && static_cast<QKeyEvent*>(event)->matches(QKeySequence::Undo)) {
        event->ignore();
        return true;
      }
      break;
    case QEvent::Shortcut:
      // Like the buttons, the box's mnemonic acts at once rather than after an animated click,
      // so that a capture started right after it has the box's new state.
      if (watched == moreFieldsBox && !static_cast<QShortcutEvent*>(event)->isAmbiguous()) {
        moreFieldsBox->click();
        return true;
      }
      break;
    case QEvent::Resize:
      if (watched == statusLabel && statusLabel->contentsRect().width() != textWidth_) {
        textWidth_ = std::max(statusLabel->contentsRect().width(), 1);
        renderStatusText();
      } else if (watched == folderLine || watched == cookieLine) {
        elide(static_cast<QLabel*>(watched));
      }
      break;
    default:
      break;
  }
  return QWidget::eventFilter(watched, event);
}

void CaptureWindow::dragEnterEvent(QDragEnterEvent* event) {
  if (!droppedAddresses(event->mimeData()).isEmpty()) event->acceptProposedAction();
}

void CaptureWindow::dropEvent(QDropEvent* event) {
  guarded([this, event] {
    for (const QString& address : droppedAddresses(event->mimeData())) captureAddress(address);
  });
  event->acceptProposedAction();
}

QString CaptureWindow::fitted(const QString& text) const {
  // Word wrapping cannot break a word, so a word wider than the label, such as a path or an
  // address, is shortened in its middle instead.
  const QFontMetrics metrics(statusLabel->font());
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

void CaptureWindow::setStatusText(const QString& text) {
  statusText_ = text;
  statusShowsResult_ = false;
  renderStatusText();
}

void CaptureWindow::renderStatusText() {
  if (!statusShowsResult_) {
    const QString shown = fitted(statusText_);
    statusLabel->setTextFormat(
        Qt::PlainText);  // titles may hold "<" or "&"; they are names, not markup
    statusLabel->setText(shown);
    statusLabel->setToolTip(shown == statusText_ ? QString() : plainToolTip(statusText_));
  } else {
    // The path is a link to its folder, shortened as a whole even when the title in it has
    // blanks, and the summary's lines are cut at their end: one line each keeps the buttons
    // where they were. Everything else stays plain text, escaped.
    const QFontMetrics metrics(statusLabel->font());
    const QStringList lines = statusText_.split(QLatin1Char('\n'));
    QString html =
        QStringLiteral("<a href=\"%1\">%2</a>")
            .arg(resultLink_.toHtmlEscaped(),
                 metrics.elidedText(lines[0], Qt::ElideMiddle, textWidth_).toHtmlEscaped());
    for (qsizetype i = 1; i < lines.size(); ++i) {
      const QString shown =
          i <= 2 ? metrics.elidedText(lines[i], Qt::ElideRight, textWidth_) : fitted(lines[i]);
      html += QStringLiteral("<br>") + shown.toHtmlEscaped();
    }
    statusLabel->setTextFormat(Qt::RichText);
    statusLabel->setText(html);
    statusLabel->setToolTip(
        plainToolTip(statusText_ + QLatin1Char('\n') + tr("(click the path to open its folder)")));
  }
  fitHeight();
}

void CaptureWindow::fitHeight() {
  // The label's height follows its lines at the width it has; the window's height follows the
  // label, and the user resizes only its width.
  statusLabel->setFixedHeight(
      std::max(minimumStatusHeight_, statusLabel->heightForWidth(textWidth_)));
}

bool CaptureWindow::isCapturing() const { return running_ != nullptr; }

void CaptureWindow::pasteAddress() {
  addressEntry->clear();
  addressEntry->insert(QGuiApplication::clipboard()->text().trimmed());
  addressEntry->setFocus();  // Enter is to capture next
}

void CaptureWindow::startCapture() {
  // Addresses copied from a browser or a text often bring a line break or blanks along.
  const QString url = addressEntry->text().trimmed();
  if (url != addressEntry->text()) addressEntry->setText(url);
  addressEntry->setFocus();
  captureAddress(url);
}

void CaptureWindow::captureAddress(const QString& address) {
  const QString url = address.trimmed();
  if (const QString problem = addressProblem(url, captureSettings_.site); !problem.isEmpty()) {
    if (!isCapturing()) {
      showFailure(problem);
      return;
    }
    notice_ = tr("Not queued: %1").arg(problem);
    std::cerr << notice_.toStdString() << '\n';
    showRunning();
    return;
  }
  if (!isCapturing()) {
    earlierFailures_.clear();
    runCapture(url);
    return;
  }
  // Each address is captured once, however often it is started while others run.
  if (url == runningAddress_ || std::find(queue_.begin(), queue_.end(), url) != queue_.end()) {
    notice_ = tr("Already waiting: %1").arg(url);
  } else {
    queue_.push_back(url);
    notice_.clear();
  }
  showRunning();
}

void CaptureWindow::runCapture(const QString& url) {
  runningAddress_ = url;
  notice_.clear();
  progress_ = tr("Capturing %1").arg(url);
  showRunning();
  const unsigned number = ++captures_;
  // The capture thread tells these only until it is stopped, which happens before this window goes.
  auto progress = [this, number](const std::string& words) {
    QMetaObject::invokeMethod(
        this,
        [this, number, text = fromOutside(words)] {
          guarded([this, number, &text] { showProgress(number, text); });
        },
        Qt::QueuedConnection);
  };
  auto done = [this, number] {
    QMetaObject::invokeMethod(
        this, [this, number] { guarded([this, number] { finishCapture(number); }); },
        Qt::QueuedConnection);
  };
  // The settings are copied here: the folder, the cookie and the extra fields may change while
  // the capture runs.
  running_ = std::make_unique<CaptureThread>(
      [capture = capture, address = url.toStdString(), settings = captureSettings_](
          const quorvel::CaptureHooks& how) { return capture(address, settings, how); },
      hooks_, std::move(progress), std::move(done));
}

void CaptureWindow::stopCapture() {
  if (!isCapturing()) return;
  const std::size_t dropped = queue_.size();
  queue_.clear();
  // The fetch and the pauses end at once and a parse is left to end alone; a record already
  // being written is finished whole, and then the outcome says so.
  const CaptureThread::Outcome outcome = running_->stop();
  running_.reset();
  runningAddress_.clear();
  showOutcome(outcome);
  if (dropped > 0) {
    addLines({dropped == 1
                  ? tr("1 waiting address dropped")
                  : tr("%n waiting addresses dropped", nullptr, static_cast<int>(dropped))});
  }
}

void CaptureWindow::quit() {
  queue_.clear();
  // Also called straight from the end signals' handler; whatever the stop meets, the loop ends.
  guarded([this] {
    if (!isCapturing()) return;
    const CaptureThread::Outcome outcome = running_->stop();
    running_.reset();
    runningAddress_.clear();
    if (outcome.stopped)
      std::cerr << tr("Capture stopped; nothing was written").toStdString() << '\n';
  });
  QCoreApplication::quit();
}

void CaptureWindow::showProgress(unsigned number, const QString& words) {
  if (number != captures_ || !isCapturing()) return;
  progress_ = capitalized(words);
  showRunning();
}

void CaptureWindow::showRunning() {
  QStringList lines{progress_};
  if (!queue_.empty()) {
    lines << (queue_.size() == 1
                  ? tr("1 more address waiting")
                  : tr("%n more addresses waiting", nullptr, static_cast<int>(queue_.size())));
  }
  if (!notice_.isEmpty()) lines << notice_;
  setStatusText(lines.join(QLatin1Char('\n')));
}

void CaptureWindow::finishCapture(unsigned number) {
  // A capture stopped with Esc has shown its outcome already.
  if (number != captures_ || !isCapturing()) return;
  // The capture thread posts this as its last act, so the wait is immediate.
  const CaptureThread::Outcome outcome = running_->finish();
  running_.reset();
  runningAddress_.clear();
  showOutcome(outcome);
  if (queue_.empty()) return;
  // A failure would be overwritten by the next capture's progress; the last outcome lists it.
  if (!outcome.result && !outcome.stopped) earlierFailures_ << fromOutside(outcome.failure);
  const QString next = queue_.front();
  queue_.pop_front();
  runCapture(next);
}

void CaptureWindow::showOutcome(const CaptureThread::Outcome& outcome) {
  if (outcome.result) {
    // The record is written; a fault in showing it must not keep the queue from going on.
    try {
      showResult(*outcome.result);
    } catch (const std::exception& e) {
      showFailure(internalError(e.what()));
    }
  } else if (outcome.stopped) {
    setStatusText(tr("Capture stopped; nothing was written"));
  } else {
    showFailure(fromOutside(outcome.failure));
  }
  if (!earlierFailures_.isEmpty() && queue_.empty()) {
    QStringList lines;
    for (const QString& failure : earlierFailures_)
      lines << tr("Earlier capture failed: %1").arg(failure);
    addLines(lines);
  }
}

void CaptureWindow::guarded(const std::function<void()>& action) {
  try {
    action();
  } catch (const quorvel::Error& e) {
    showFailure(fromOutside(e.what()));
  } catch (const std::exception& e) {
    showFailure(internalError(e.what()));
  }
}

void CaptureWindow::addLines(const QStringList& lines) {
  statusText_ += QLatin1Char('\n') + lines.join(QLatin1Char('\n'));
  renderStatusText();
}

void CaptureWindow::showResult(const quorvel::CaptureResult& result) {
  ++written_;
  const std::filesystem::path file = std::filesystem::absolute(result.path);
  lastFile_ = file;
  undoable_ = Appended{file, result.record_text, fromOutside(result.record.title)};
  openFileButton->setEnabled(true);
  openFolderButton->setEnabled(true);
  undoButton->setEnabled(true);

  // A file name holds no control character, but the folder chosen might.
  QStringList lines{fromOutside(quorvel::platform::utf8_of(file))};
  lines << recordSummary(result.record) << countText(written_);
  for (const std::string& warning : result.warnings)
    lines << tr("Warning: %1").arg(fromOutside(warning));
  statusText_ = lines.join(QLatin1Char('\n'));
  resultLink_ = QUrl::fromLocalFile(fromPath(file.parent_path())).toString(QUrl::FullyEncoded);
  statusShowsResult_ = true;
  renderStatusText();
}

void CaptureWindow::showFailure(QString message) {
  // The site refuses a reader whose cookie is missing or stale; the window has the way to fix it.
  if (message.endsWith(cookieAdvice())) message = tr("%1 with Set cookie… (Alt+K)").arg(message);
  const QString text = tr("Capture failed: %1").arg(message);
  std::cerr << text.toStdString() << '\n';
  setStatusText(text);
}

void CaptureWindow::undoLastCapture() {
  if (!undoable_) {
    setStatusText(
        tr("Nothing to undo: this window has appended no record since it started "
           "or since the last undo"));
    return;
  }
  const QString path = fromOutside(quorvel::platform::utf8_of(undoable_->file));
  const std::string problem = quorvel::remove_appended_record(undoable_->file, undoable_->text);
  if (!problem.empty()) {
    setStatusText(tr("Cannot undo the last capture: %1").arg(fromOutside(problem)));
    return;
  }
  --written_;
  const QString title = undoable_->title;
  undoable_.reset();
  undoButton->setEnabled(false);
  std::error_code gone;
  if (!std::filesystem::exists(*lastFile_, gone)) {
    lastFile_.reset();
    openFileButton->setEnabled(false);
    openFolderButton->setEnabled(false);
  }
  setStatusText(
      tr("Removed the record of “%1” from\n%2\n%3").arg(title, path, countText(written_)));
}

void CaptureWindow::openLastFile(bool folder) {
  if (!lastFile_) return;
  openUrl(QUrl::fromLocalFile(fromPath(folder ? lastFile_->parent_path() : *lastFile_)));
}

void CaptureWindow::useSettings(QSettings* settings, bool folderGiven, bool moreFieldsGiven) {
  settings_ = settings;
  if (!folderGiven) {
    const QString folder = settings_->value(folder_key).toString();
    if (!folder.isEmpty()) captureSettings_.folder = std::filesystem::path(folder.toStdU16String());
  }
  // A value from the command line is for this run only: it is shown, not remembered.
  captureSettings_.more_fields =
      moreFieldsGiven || settings_->value(more_fields_key, false).toBool();
  const QSignalBlocker unsaved(moreFieldsBox);
  moreFieldsBox->setChecked(captureSettings_.more_fields);
  showFolder();
}

void CaptureWindow::chooseOutputFolder() {
  const QString current = folderText(captureSettings_.folder);
  const QString folder = chooseFolder(current);
  if (folder.isEmpty()) return;
  setOutputFolder(folder);
}

void CaptureWindow::setOutputFolder(const QString& folder) {
  captureSettings_.folder = std::filesystem::path(folder.toStdU16String());
  if (settings_) settings_->setValue(folder_key, folder);
  showFolder();
}

void CaptureWindow::showFolder() {
  QString folder = folderText(captureSettings_.folder);
  if (folder.size() > 1 && folder.endsWith(QLatin1Char('/'))) folder.chop(1);
  const QString shown = fromOutside(homeShortened(folder).toStdString());
  const std::optional<std::string>& series = captureSettings_.series;
  const QString text = series ? tr("Folder: %1, every record into %2")
                                    .arg(shown, fromOutside(quorvel::series_file_name(*series)))
                              : tr("Folder: %1").arg(shown);
  setLine(folderLine, text);
}

void CaptureWindow::useCookieFile(const std::filesystem::path& file) {
  cookieFile_ = file;
  QString problem;
  std::optional<std::string> cookie;
  try {
    cookie = quorvel::read_cookie_file(file);
  } catch (const quorvel::Error& e) {
    problem = fromOutside(e.what());
  } catch (const std::exception& e) {
    problem = internalError(e.what());
  }
  captureSettings_.headers = quorvel::default_headers(cookie);
  // Told with every capture that sends this cookie, as on the command line.
  captureSettings_.cookie_warnings.clear();
  if (const std::optional<std::string> warning = quorvel::cookie_file_warning(file)) {
    captureSettings_.cookie_warnings.push_back(*warning);
  }
  showCookie(problem);
}

void CaptureWindow::showCookie(const QString& problem) {
  const bool sendsCookie = quorvel::holds_cookie(captureSettings_.headers);
  QString text;
  if (!problem.isEmpty()) {
    text = tr("No cookie: %1").arg(problem);
  } else if (sendsCookie) {
    text = tr("Cookie: %1")
               .arg(cookieFile_.empty()
                        ? tr("in use")
                        : fromOutside(homeShortened(fromPath(cookieFile_)).toStdString()));
  } else {
    text = tr("No cookie: pages are fetched as a visitor");
  }
  setLine(cookieLine, text);
}

void CaptureWindow::setCookie() {
  const std::filesystem::path file =
      cookieFile_.empty() ? quorvel::cookie_file_path() : cookieFile_;
  const std::optional<QString> cookie = askCookie(file);
  if (!cookie || cookie->isEmpty()) return;
  try {
    saveCookieFile(file, *cookie);
  } catch (const quorvel::Error& e) {
    setStatusText(tr("The cookie was not saved: %1").arg(fromOutside(e.what())));
    return;
  } catch (const std::exception& e) {
    setStatusText(tr("The cookie was not saved: %1").arg(internalError(e.what())));
    return;
  }
  useCookieFile(file);
}
