#include "ui/capture_window.h"

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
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
#include <QStyledItemDelegate>
#include <QTextDocument>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <exception>
#include <filesystem>
#include <iostream>
#include <string>
#include <utility>

#include "capture/capture.h"
#include "capture/capture_failure.h"
#include "platform/platform.h"
#include "ui/cookie_dialog.h"
#include "ui/instant_button.h"
#include "ui/qt_settings_store.h"

namespace {

constexpr int address_width_chars = 50;
// The room a path line (the folder, the cookie's file) asks of the window before it is shortened.
constexpr int path_room_chars = 40;
// The rows the list of captures shows before it scrolls, and its columns.
constexpr int capture_list_rows = 4;
enum CaptureColumn { book_column, outcome_column, file_column, capture_columns };
// The window manager's frame is unknown until the window is shown; this leaves room for the
// borders of the usual ones.
constexpr int window_frame_allowance = 16;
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

/// Shortens a capture's outcome at its end, where a failure's reason goes on, and the book's
/// address, title and file name in their middle, where the parts that tell them apart are.
class CaptureListDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

 protected:
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
    QStyledItemDelegate::initStyleOption(option, index);
    if (index.column() == outcome_column) option->textElideMode = Qt::ElideRight;
  }
};

/// A one-line label that shortens its text in the middle to the width it is given, the whole
/// text in its tooltip, and never asks for more width than the window has.
QLabel* makeLine(QWidget* parent) {
  auto* line = new QLabel(parent);
  line->setTextFormat(Qt::PlainText);
  line->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  return line;
}

/// A tooltip that shows `text` as it is: Qt takes a tooltip that merely looks like markup (a
/// title holding "&lt;", say) for rich text.
QString plainToolTip(const QString& text) {
  return Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal);
}

/// `text` for a word-wrapped label `width` wide: word wrapping cannot break a word, so a word
/// wider than the label, such as a path or an address, is shortened in its middle instead.
QString fittedToWidth(const QString& text, const QFontMetrics& metrics, int width) {
  QStringList lines = text.split(QLatin1Char('\n'));
  for (QString& line : lines) {
    QStringList words = line.split(QLatin1Char(' '));
    for (QString& word : words) {
      if (metrics.horizontalAdvance(word) > width)
        word = metrics.elidedText(word, Qt::ElideMiddle, width);
    }
    line = words.join(QLatin1Char(' '));
  }
  return lines.join(QLatin1Char('\n'));
}

/// Fits the line's text to its width: shortened in the middle, or, for a line that wraps its
/// words, over as many lines as it needs, its height following them.
void elide(QLabel* line) {
  const QString full = line->property(full_text_property).toString();
  const int width = std::max(line->contentsRect().width(), 1);
  const QString shown = line->wordWrap()
                            ? fittedToWidth(full, line->fontMetrics(), width)
                            : line->fontMetrics().elidedText(full, Qt::ElideMiddle, width);
  line->setText(shown);
  line->setToolTip(shown == full ? QString() : plainToolTip(full));
  // The label's height for a width is never less than its minimum: the height it was fixed at
  // for the last width is let go first.
  line->setMinimumHeight(0);
  line->setMaximumHeight(QWIDGETSIZE_MAX);
  if (line->wordWrap()) line->setFixedHeight(line->heightForWidth(line->width()));
}

void setLine(QLabel* line, const QString& text) {
  line->setProperty(full_text_property, text);
  line->setAccessibleName(text);
  elide(line);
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

/// The session's lines as one text for the label.
QString joined(const std::vector<std::string>& lines) {
  QStringList text;
  for (const std::string& line : lines) text << QString::fromStdString(line);
  return text.join(QLatin1Char('\n'));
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

/// The output folder as the captures' file paths begin, ending in its separator, for the folder
/// dialog to start in; the working folder when none was chosen.
QString folderText(const std::filesystem::path& folder) {
  return folder.empty() ? QDir::currentPath()
                        : QString::fromStdString(quorvel::platform::utf8_of(folder / ""));
}

}  // namespace

CaptureWindow::CaptureWindow(quorvel::CaptureSettings settings, quorvel::CaptureHooks hooks)
    : addressLabel(new QLabel(tr("&Book page address or ISBN"), this)),
      addressEntry(new QLineEdit(this)),
      statusText_(tr("Paste a book page's address or ISBN, then press URL",
                     "the status before the first capture")),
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
      coreFieldsBox(new QCheckBox(tr("Co&re fields only"), this)),
      formatLabel(new QLabel(tr("For&mat:"), this)),
      formatBox(new QComboBox(this)),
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
      stopButton(makeButton(tr("&Stop"), tr("Stop"),
                            tr("Stop the running capture, and the next one starts; pressed again "
                               "while that one runs, drop the addresses still waiting (Alt+S, "
                               "Esc)"),
                            buttonRow)),
      quitButton(makeButton(tr("&Quit"), tr("Quit"),
                            tr("Stop the capture and close the window (Alt+Q, Ctrl+Q)"), buttonRow,
                            "red")),
      captureList(new QTreeWidget(this)) {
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
                                                    {coreFieldsBox, "coreFieldsBox"},
                                                    {formatLabel, "formatLabel"},
                                                    {formatBox, "formatBox"},
                                                    {cookieLine, "cookieLine"},
                                                    {cookieButton, "cookieButton"},
                                                    {buttonRow, "buttonRow"},
                                                    {clipButton, "clipButton"},
                                                    {captureButton, "captureButton"},
                                                    {stopButton, "stopButton"},
                                                    {quitButton, "quitButton"},
                                                    {captureList, "captureList"}};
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
  // The session's news from a capture's thread is shown on the window's, in the order told; a
  // call still queued when the window goes is dropped with it.
  auto post = [this](std::function<void()> call) {
    QMetaObject::invokeMethod(
        this, [this, call = std::move(call)] { guarded(call); }, Qt::QueuedConnection);
  };
  quorvel::SessionView& view = *this;
  session_ = std::make_unique<quorvel::CaptureSession>(view, std::move(post), std::move(settings),
                                                       std::move(hooks));
  session_->save_cookie_file = [](const std::filesystem::path& file, const std::string& cookie) {
    saveCookieFile(file, QString::fromStdString(cookie));
  };

  auto* column = new QVBoxLayout(this);
  // The window's least width is fitWidth's; the label wraps within the width, so that neither a
  // long title nor a long message moves the buttons sideways. The user may widen the window; the
  // field and the label grow.
  addressLabel->setBuddy(addressEntry);
  addressEntry->setAccessibleName(tr("Book page address or ISBN"));
  addressEntry->setToolTip(
      tr("Paste a book page's address with Clip, then press Enter; "
         "a link dropped on the window is captured too"));
  // A link dropped anywhere on the window, the field included, is captured.
  addressEntry->setAcceptDrops(false);
  setAcceptDrops(true);

  statusLabel->setAlignment(Qt::AlignCenter);
  statusLabel->setWordWrap(true);
  statusLabel->setAccessibleName(tr("Status"));
  // Selectable and copyable (Ctrl+C once clicked, or its context menu); the path is a link.
  statusLabel->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard |
                                       Qt::LinksAccessibleByMouse);

  auto* actions = new QHBoxLayout;
  actions->addWidget(openFileButton);
  actions->addWidget(openFolderButton);
  actions->addWidget(undoButton);
  actions->addStretch();

  coreFieldsBox->setAccessibleName(tr("Core fields only"));
  coreFieldsBox->setToolTip(
      tr("Write only the lines every importer takes: no subtitle in the title, page count, "
         "first-language title, language, page's address or catalogue; it is remembered "
         "(Alt+R)"));
  coreFieldsBox->setFocusPolicy(Qt::TabFocus);
  coreFieldsBox->setChecked(session_->settings().core_fields);
  auto* settingsRow = new QHBoxLayout;
  settingsRow->addWidget(folderLine, 1);
  settingsRow->addWidget(folderButton);
  settingsRow->addWidget(coreFieldsBox);
  // The formats' own names, the same in every language.
  formatBox->addItems(
      {QStringLiteral("RIS"), QStringLiteral("BibTeX"), QStringLiteral("CSL-JSON")});
  formatBox->setAccessibleName(tr("Format"));
  formatBox->setToolTip(
      tr("The records' format: RIS (.ris), BibTeX for biblatex (.bib) or CSL-JSON (.json); it "
         "is remembered (Alt+M)"));
  formatBox->setCurrentIndex(static_cast<int>(session_->settings().format));
  formatLabel->setBuddy(formatBox);
  // A row of its own, so that the folder keeps its room.
  auto* formatRow = new QHBoxLayout;
  formatRow->addWidget(formatLabel);
  formatRow->addWidget(formatBox);
  formatRow->addStretch();
  auto* cookieRow = new QHBoxLayout;
  cookieRow->addWidget(cookieLine, 1);
  cookieRow->addWidget(cookieButton);

  auto* row = new QHBoxLayout(buttonRow);
  row->setContentsMargins(0, 0, 0, 0);
  row->addWidget(clipButton);
  row->addWidget(captureButton);
  row->addWidget(stopButton);
  stopButton->hide();
  row->addStretch();
  row->addWidget(quitButton);

  // The height follows the label's lines; the width is the user's, from the least above.
  column->setSizeConstraint(QLayout::SetMinAndMaxSize);
  column->addWidget(addressLabel);
  column->addWidget(addressEntry);
  column->addWidget(statusLabel);
  column->addLayout(actions);
  column->addLayout(settingsRow);
  column->addLayout(formatRow);
  column->addLayout(cookieRow);
  column->addWidget(buttonRow);
  // Below the buttons, so that nothing above moves when it appears with the first capture.
  column->addWidget(captureList);
  for (QWidget* widget : std::initializer_list<QWidget*>{addressLabel, addressEntry, statusLabel,
                                                         folderLine, cookieLine, buttonRow})
    widget->setSizePolicy(widget->sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);

  captureList->setHeaderLabels({tr("Book"), tr("Outcome"), tr("File")});
  captureList->setAccessibleName(tr("Captures"));
  captureList->setToolTip(
      tr("This window's captures: each book, or its address until its title is known, what "
         "became of it, and the file it went to"));
  captureList->setRootIsDecorated(false);
  captureList->setUniformRowHeights(true);
  captureList->setTextElideMode(Qt::ElideMiddle);
  captureList->setItemDelegate(new CaptureListDelegate(captureList));
  captureList->setSelectionMode(QAbstractItemView::SingleSelection);
  captureList->header()->setStretchLastSection(false);
  captureList->header()->setSectionResizeMode(book_column, QHeaderView::Stretch);
  captureList->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  {
    // A sample row with a Chinese title, whose fallback font makes a taller line than Latin.
    const auto* sample = new QTreeWidgetItem(captureList, {QString::fromUtf8("书名 Title")});
    const int rowHeight =
        std::max(captureList->sizeHintForRow(0), captureList->fontMetrics().height());
    delete sample;
    captureList->setFixedHeight(captureList->header()->sizeHint().height() +
                                capture_list_rows * rowHeight + 2 * captureList->frameWidth());
  }
  captureList->hide();

  // Tab goes from the field to what comes next in a capture, then to the settings.
  QWidget* const tabOrder[] = {addressEntry,   clipButton,       captureButton, stopButton,
                               openFileButton, openFolderButton, undoButton,    folderButton,
                               coreFieldsBox,  formatBox,        cookieButton,  quitButton,
                               captureList};
  for (std::size_t i = 1; i < std::size(tabOrder); ++i)
    QWidget::setTabOrder(tabOrder[i - 1], tabOrder[i]);

  // Every connection goes through guarded(): an exception must not leave a slot.
  const auto slot = [this](void (CaptureWindow::*action)()) {
    return [this, action] { guarded([this, action] { (this->*action)(); }); };
  };
  connect(clipButton, &QPushButton::clicked, this, slot(&CaptureWindow::pasteAddress));
  connect(captureButton, &QPushButton::clicked, this, slot(&CaptureWindow::startCapture));
  connect(stopButton, &QPushButton::clicked, this, slot(&CaptureWindow::stopCapture));
  connect(quitButton, &QPushButton::clicked, this, slot(&CaptureWindow::quit));
  connect(openFileButton, &QPushButton::clicked, this,
          [this] { guarded([this] { openLastFile(false); }); });
  connect(openFolderButton, &QPushButton::clicked, this,
          [this] { guarded([this] { openLastFile(true); }); });
  connect(undoButton, &QPushButton::clicked, this, slot(&CaptureWindow::undoLastCapture));
  connect(folderButton, &QPushButton::clicked, this, slot(&CaptureWindow::chooseOutputFolder));
  connect(cookieButton, &QPushButton::clicked, this, slot(&CaptureWindow::setCookie));
  connect(coreFieldsBox, &QCheckBox::toggled, this,
          [this](bool on) { guarded([this, on] { session_->set_core_fields(on); }); });
  connect(formatBox, &QComboBox::currentIndexChanged, this, [this](int index) {
    guarded([this, index] {
      if (index >= 0 && index < static_cast<int>(quorvel::output_formats.size()))
        session_->set_format(quorvel::output_formats[static_cast<std::size_t>(index)]);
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
  coreFieldsBox->installEventFilter(this);
  for (QLabel* watched : {statusLabel, folderLine, cookieLine}) watched->installEventFilter(this);

  show_folder(session_->folder());
  show_cookie(session_->cookie());
  openFileButton->setEnabled(false);
  openFolderButton->setEnabled(false);
  undoButton->setEnabled(false);
  fitWidth();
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
      if (watched == coreFieldsBox && !static_cast<QShortcutEvent*>(event)->isAmbiguous()) {
        coreFieldsBox->click();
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
  return fittedToWidth(text, QFontMetrics(statusLabel->font()), textWidth_);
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

void CaptureWindow::fitWidth() {
  // Once shown, the window keeps its width whatever its lines come to say: a folder chosen later
  // is shortened instead.
  if (isVisible()) return;
  // As wide as the field at its usual size, or as the widest row with its words whole in the
  // window's language (a path line asking for room for a short path only), and never wider than
  // the screen.
  const int spacing = layout()->spacing() >= 0
                          ? layout()->spacing()
                          : style()->pixelMetric(QStyle::PM_LayoutHorizontalSpacing);
  const auto rowWidth = [spacing](std::initializer_list<int> widths) {
    int sum = 0;
    for (const int width : widths) sum += width;
    return sum + spacing * static_cast<int>(widths.size() - 1);
  };
  const auto hint = [](const QWidget* widget) { return widget->sizeHint().width(); };
  const int pathRoom = widthForChars(addressEntry, path_room_chars);
  const auto lineWidth = [pathRoom](const QLabel* line) {
    // Rounded up: eliding measures the text in fractions of a pixel.
    const qreal text = QFontMetricsF(line->font())
                           .horizontalAdvance(line->property(full_text_property).toString());
    return std::min(static_cast<int>(std::ceil(text)), pathRoom);
  };
  const int widest = std::max({
      widthForChars(addressEntry, address_width_chars),
      hint(addressLabel),
      statusLabel->fontMetrics().horizontalAdvance(statusText_),
      rowWidth({hint(openFileButton), hint(openFolderButton), hint(undoButton)}),
      rowWidth({lineWidth(folderLine), hint(folderButton), hint(coreFieldsBox)}),
      rowWidth({hint(formatLabel), hint(formatBox)}),
      rowWidth({lineWidth(cookieLine), hint(cookieButton)}),
      // The Stop button too, which shows only while a capture runs.
      rowWidth({hint(clipButton), hint(captureButton), hint(stopButton), hint(quitButton)}),
  });
  const QMargins margins = layout()->contentsMargins();
  const QScreen* screen = QGuiApplication::primaryScreen();
  const int screenRoom = screen ? screen->availableGeometry().width() - margins.left() -
                                      margins.right() - window_frame_allowance
                                : widest;
  minimumTextWidth_ = std::min(widest, screenRoom);
  textWidth_ = minimumTextWidth_;
  addressEntry->setMinimumWidth(minimumTextWidth_);
  statusLabel->setMinimumWidth(minimumTextWidth_);
  // Room for a path, the record's summary and the count, so that the buttons stay put from one
  // capture to the next; only warnings and long failures make the window taller. A sample with
  // a Chinese title, whose fallback font makes a taller line than Latin.
  statusLabel->setTextFormat(Qt::RichText);
  statusLabel->setText(
      QString::fromUtf8("<a href=\"#\">/书名.ris</a><br>书名<br>作者 · 2021<br>1 record"));
  minimumStatusHeight_ = statusLabel->heightForWidth(minimumTextWidth_);
  renderStatusText();
  // Most of the room for the outcome, which holds a failure's reason.
  captureList->setColumnWidth(outcome_column, minimumTextWidth_ * 9 / 20);
  captureList->setColumnWidth(file_column, minimumTextWidth_ / 5);
}

void CaptureWindow::fitHeight() {
  // The label's height follows its lines at the width it has; the window's height follows the
  // label, and the user resizes only its width.
  statusLabel->setFixedHeight(
      std::max(minimumStatusHeight_, statusLabel->heightForWidth(textWidth_)));
}

std::deque<QString> CaptureWindow::waiting() const {
  std::deque<QString> addresses;
  for (const std::string& address : session_->waiting())
    addresses.push_back(QString::fromStdString(address));
  return addresses;
}

void CaptureWindow::pasteAddress() {
  const QString text = QGuiApplication::clipboard()->text().trimmed();
  // The field holds at most 32,767 characters and would cut a longer text into another address
  // without a word: one longer than any capture takes is refused as it is, and not pasted.
  if (static_cast<std::size_t>(text.toUtf8().size()) > quorvel::max_address_bytes) {
    captureAddress(text);
    return;
  }
  addressEntry->clear();
  addressEntry->insert(text);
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
  const quorvel::CaptureSession::Submission submitted =
      session_->submit(address.trimmed().toStdString());
  if (submitted.answer == quorvel::CaptureSession::Submission::Answer::refused &&
      !submitted.notice.empty())
    std::cerr << submitted.notice << '\n';
}

void CaptureWindow::stopCapture() { session_->stop(); }

void CaptureWindow::quit() {
  // Also called straight from the end signals' handler; whatever the stop meets, the loop ends.
  guarded([this] { session_->quit(); });
  QCoreApplication::quit();
}

void CaptureWindow::undoLastCapture() { session_->undo(); }

void CaptureWindow::guarded(const std::function<void()>& action) {
  try {
    action();
  } catch (...) {
    session_->show_failure(quorvel::current_failure());
  }
}

void CaptureWindow::showStop(bool running) {
  // The focus a hidden button held goes where the next address is typed.
  if (!running && stopButton->hasFocus()) addressEntry->setFocus();
  stopButton->setVisible(running);
}

void CaptureWindow::show_capture(const quorvel::SessionCapture& capture) {
  QTreeWidgetItem*& row = captureRows_[capture.id];
  if (!row) row = new QTreeWidgetItem(captureList);
  const QString address = QString::fromStdString(capture.address);
  const QString title = QString::fromStdString(capture.title);
  const QString path = capture.file.empty() ? QString() : fromPath(capture.file);
  const QString texts[] = {title.isEmpty() ? address : title,
                           QString::fromStdString(capture.outcome),
                           capture.file.empty() ? QString() : fromPath(capture.file.filename())};
  const QString wholeTexts[] = {title.isEmpty() ? address : title + QLatin1Char('\n') + address,
                                texts[1], path};
  for (int column = book_column; column < capture_columns; ++column) {
    row->setText(column, texts[column]);
    row->setToolTip(column,
                    wholeTexts[column].isEmpty() ? QString() : plainToolTip(wholeTexts[column]));
  }
  captureList->show();
  captureList->scrollToItem(row);
}

void CaptureWindow::show_running(const quorvel::SessionRunning& running) {
  showStop(true);
  setStatusText(joined(running.lines));
}

void CaptureWindow::show_result(const quorvel::SessionResult& result) {
  showStop(session_->capturing());
  openFileButton->setEnabled(true);
  openFolderButton->setEnabled(true);
  undoButton->setEnabled(true);
  statusText_ = joined(result.lines);
  resultLink_ =
      QUrl::fromLocalFile(fromPath(result.file.parent_path())).toString(QUrl::FullyEncoded);
  statusShowsResult_ = true;
  renderStatusText();
}

void CaptureWindow::show_failure(const quorvel::SessionFailure& failure) {
  std::vector<std::string> lines = failure.lines;
  // The site refuses a reader whose cookie is missing or stale; the window has the way to fix it.
  if (quorvel::cookie_may_cure(failure.failure)) {
    lines.front() =
        quorvel::capture_failed_line(tr("%1 with Set cookie… (Alt+K)")
                                         .arg(QString::fromStdString(failure.failure.message))
                                         .toStdString());
  }
  std::cerr << lines.front() << '\n';
  showStop(session_->capturing());
  setStatusText(joined(lines));
}

void CaptureWindow::show_stopped(const quorvel::SessionStopped& stopped) {
  // Quitting, the window is going: the terminal is told, the label need not be.
  if (stopped.quitting) {
    std::cerr << stopped.lines.front() << '\n';
    return;
  }
  showStop(session_->capturing());
  setStatusText(joined(stopped.lines));
}

void CaptureWindow::show_undone(const quorvel::SessionUndone& undone) {
  undoButton->setEnabled(false);
  if (!undone.file_remains) {
    openFileButton->setEnabled(false);
    openFolderButton->setEnabled(false);
  }
  setStatusText(joined(undone.lines));
}

void CaptureWindow::show_note(const quorvel::SessionNote& note) {
  setStatusText(QString::fromStdString(note.text));
}

void CaptureWindow::show_folder(const quorvel::SessionFolder& folder) {
  const QSignalBlocker unsaved(coreFieldsBox);
  coreFieldsBox->setChecked(folder.core_fields);
  const QSignalBlocker formatUnsaved(formatBox);
  formatBox->setCurrentIndex(static_cast<int>(folder.format));
  const QString shown = homeShortened(QString::fromStdString(folder.shown));
  setLine(folderLine, QString::fromStdString(quorvel::folder_line(folder, shown.toStdString())));
}

void CaptureWindow::show_cookie(const quorvel::SessionCookie& cookie) {
  const QString shown = homeShortened(fromPath(cookie.file));
  // A cookie that cannot be used keeps every capture from running: why is shown whole.
  cookieLine->setWordWrap(cookie.state == quorvel::SessionCookie::State::unusable);
  setLine(cookieLine, QString::fromStdString(quorvel::cookie_line(cookie, shown.toStdString())));
}

void CaptureWindow::openLastFile(bool folder) {
  const std::optional<std::filesystem::path>& file = session_->last_file();
  if (!file) return;
  openUrl(QUrl::fromLocalFile(fromPath(folder ? file->parent_path() : *file)));
}

void CaptureWindow::useSettings(QSettings* settings, bool folderGiven, bool coreFieldsGiven,
                                bool formatGiven) {
  settingsStore_ = std::make_unique<QtSettingsStore>(settings);
  session_->use_settings(settingsStore_.get(), folderGiven, coreFieldsGiven, formatGiven);
  fitWidth();
}

void CaptureWindow::chooseOutputFolder() {
  const QString folder = chooseFolder(folderText(session_->settings().folder));
  if (folder.isEmpty()) return;
  session_->set_folder(std::filesystem::path(folder.toStdU16String()));
}

void CaptureWindow::useCookieFile(const std::filesystem::path& file) {
  session_->use_cookie_file(file);
  fitWidth();
}

void CaptureWindow::setCookie() {
  const std::optional<QString> cookie = askCookie(session_->cookie_file_to_save());
  if (!cookie) return;
  session_->save_cookie(cookie->toStdString());
}
