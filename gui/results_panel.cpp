// gui/results_panel.cpp — the results table under the progress bar: one row per file of the last
// run, filled while it runs, sortable, a double-click opening what the row made; "Retry failed";
// the run's log folded beneath it.
#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <cmath>

#include "common/numbers.hpp"
#include "gui/app.hpp"
#include "gui/report_file.hpp"
#include "gui/results.hpp"
#include "gui/widgets.hpp"

namespace gui {
namespace fs = std::filesystem;
namespace {
// COLUMNS is the number of columns, passed to setColumnCount. The order here must match the header
// labels set in add_results_panel.
enum Column { STATUS, FILE, DXF, SCALE, SHAPES, PICTURES, REVIEW, TIME, MESSAGE, COLUMNS };
constexpr int SORT_KEY = Qt::UserRole;      // numbers sort as numbers
constexpr int ROW_INDEX = Qt::UserRole + 1;  // the row's place in the run, on the status column

// Numbers sort by value, texts as people read them.
class ResultItem : public QTreeWidgetItem {
public:
    using QTreeWidgetItem::QTreeWidgetItem;
    // Both cells must carry a SORT_KEY to compare as numbers. When either lacks one, as an empty
    // cell of a row not yet finished does, both texts are compared in the user's locale instead.
    bool operator<(const QTreeWidgetItem& other) const override {
        // An item not yet placed in a tree compares by its first column.
        const int column = treeWidget() ? treeWidget()->sortColumn() : 0;
        const QVariant mine = data(column, SORT_KEY), theirs = other.data(column, SORT_KEY);
        if (mine.isValid() && theirs.isValid()) return mine.toDouble() < theirs.toDouble();
        return QString::localeAwareCompare(text(column), other.text(column)) < 0;
    }
};

// Icons come from the application's current style, so they follow the platform look.
QIcon status_icon(RowStatus status) {
    QStyle* style = QApplication::style();
    switch (status) {
    case RowStatus::CONVERTED: return style->standardIcon(QStyle::SP_DialogApplyButton);
    case RowStatus::WARNINGS: return style->standardIcon(QStyle::SP_MessageBoxWarning);
    case RowStatus::FAILED: return style->standardIcon(QStyle::SP_MessageBoxCritical);
    case RowStatus::CANCELLED: return style->standardIcon(QStyle::SP_DialogCancelButton);
    case RowStatus::CONVERTING: return style->standardIcon(QStyle::SP_MediaPlay);
    case RowStatus::SKIPPED: return style->standardIcon(QStyle::SP_MediaSkipForward);
    case RowStatus::WAITING: break;
    }
    // An empty picture keeps the word in line with the others.
    const int side = style->pixelMetric(QStyle::PM_SmallIconSize);
    // WAITING gets a transparent square of the small icon size rather than no icon, so the text
    // starts at the same place as in the other rows.
    QPixmap blank(side, side);
    blank.fill(Qt::transparent);
    return QIcon(blank);
}

// The text is what the cell shows; the numeric value stored under SORT_KEY is what ResultItem
// sorts by.
void set_number(QTreeWidgetItem* item, int column, double value, const QString& text) {
    item->setText(column, text);
    item->setData(column, SORT_KEY, value);
    item->setTextAlignment(column, Qt::AlignRight | Qt::AlignVCenter);
}

void set_status(QTreeWidgetItem* item, RowStatus status) {
    item->setText(STATUS, row_status_text(status));
    item->setIcon(STATUS, status_icon(status));
}

// "0.4 s" and "12 s" under a minute (most drawings take a second or less), "1:05" above.
QString time_text(double seconds) {
    // Times from 59.5 s round to a minute or more and use clock_text. Below 9.95 s one decimal is
    // kept, so 3.27 gives "3.3 s". From 9.95 s, which would round to "10.0", whole seconds are
    // shown, so 12.4 gives "12 s" and 59.4 gives "59 s".
    if (seconds >= 59.5) return clock_text(static_cast<long long>(std::llround(seconds)));
    if (seconds < 9.95) return qstr(common::format_fixed(seconds, 1)) + " s";
    return qstr(whole_number(std::llround(seconds))) + " s";
}

// Rows are searched by the index stored under ROW_INDEX, not by position, because sorting moves
// items. Returns nullptr when no row carries that index.
QTreeWidgetItem* item_of(QTreeWidget* table, std::size_t row) {
    for (int i = 0; i < table->topLevelItemCount(); ++i)
        if (table->topLevelItem(i)->data(STATUS, ROW_INDEX).toULongLong() == row) return table->topLevelItem(i);
    return nullptr;
}
}  // namespace

// The status_row_ layout must already exist, since both buttons are added to it here.
void App::add_results_panel(QVBoxLayout* body) {
    ButtonLook small;
    small.pad_x = 10;
    small.pad_y = 2;
    // The button stays disabled until close_open_rows finds a failed row at the end of a run.
    retry_btn = button(this, "R&etry failed", [this] { retry_failed(); }, "normal", small);
    retry_btn->setToolTip("Convert again only the files that failed in the last run, with the same choices");
    retry_btn->setEnabled(false);
    // The button gets no click action; it is checkable, and its toggled signal, connected at the
    // end of this method, shows or hides the log.
    log_btn = button(this, "S&how log", {}, "normal", small);
    log_btn->setCheckable(true);
    log_btn->setToolTip("Show or hide every line the run wrote");
    // Beside the progress text, which says where the run stands.
    status_row_->addWidget(retry_btn);
    status_row_->addWidget(log_btn);

    results = new QTreeWidget(this);
    results->setObjectName("results");
    results->setColumnCount(COLUMNS);
    results->setHeaderLabels({"Status", "File", "DXF", "Scale", "Shapes", "Pictures", "Review", "Time", "Message"});
    results->headerItem()->setToolTip(DXF, "DXF files written: one per page");
    results->headerItem()->setToolTip(REVIEW, "Shapes to check on the REVIEW layer");
    results->setRootIsDecorated(false);
    results->setUniformRowHeights(true);
    results->setSortingEnabled(true);
    // Sort column -1 keeps the items in the order they were inserted, which is the run's order.
    results->sortByColumn(-1, Qt::AscendingOrder);  // the run's order until a heading is clicked
    results->setAcceptDrops(false);
    results->setFont(ui_font(9));
    results->setStyleSheet(QString("QTreeWidget { color: %1; background: %2; border: 1px solid %3; }").arg(TEXT, PANEL, BORDER));
    results->setToolTip("Double-click a row to open its DXF (or its folder); right-click for more");
    const QFontMetrics metrics(results->font());
    const int digit = metrics.horizontalAdvance('0');
    // The Status column fits its longest word plus room for the icon.
    results->setColumnWidth(STATUS, metrics.horizontalAdvance("Converting") + 40);
    results->setColumnWidth(FILE, 170);
    for (int c : {DXF, SHAPES, PICTURES, REVIEW, TIME})
        results->setColumnWidth(c, std::max(digit * 5, metrics.horizontalAdvance(results->headerItem()->text(c)) + 16));
    results->setColumnWidth(SCALE, digit * 6 + 12);
    results->header()->setStretchLastSection(true);
    results->setMinimumHeight(metrics.lineSpacing() * 4 + 12);
    results->setContextMenuPolicy(Qt::CustomContextMenu);
    // The row's run index is read from the item, so a double-click opens the right result after
    // any sort.
    connect(results, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
        open_result(int(item->data(STATUS, ROW_INDEX).toULongLong()));
    });
    connect(results, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) { show_result_menu(at); });
    // Stretch factor 3 against the log's 1 gives the table most of the room when both are shown.
    body->addWidget(results, 3);

    log = new QPlainTextEdit(this);
    log->setObjectName("log");
    log->setReadOnly(true);
    log->setAcceptDrops(false);
    log->setFont(mono_font());
    log->setStyleSheet(QString("QPlainTextEdit { color: %1; background: %2; border: 1px solid %3; }").arg(TEXT, PANEL, BORDER));
    log->setMinimumHeight(QFontMetrics(log->font()).lineSpacing() * 4);
    // The log starts hidden; log_btn's toggled handler is its only switch.
    log->setVisible(false);
    body->addSpacing(4);
    body->addWidget(log, 1);
    connect(log_btn, &QPushButton::toggled, this, [this](bool shown) {
        log->setVisible(shown);
        log_btn->setText(shown ? "&Hide log" : "S&how log");
    });
}

// Right-click on a row: open what it made, its folder, or the report.
void App::show_result_menu(const QPoint& at) {
    QTreeWidgetItem* item = results->itemAt(at);
    // A right-click below the last row does nothing.
    if (!item) return;
    const auto row = std::size_t(item->data(STATUS, ROW_INDEX).toULongLong());
    auto open = [this](const fs::path& path) {
        if (!open_document(from_path(path))) open_failed(from_path(path), "the system cannot open it");
    };
    QMenu menu(this);
    // "Open" is disabled when result_target finds nothing that exists to open.
    menu.addAction("Open", this, [this, row] { open_result(int(row)); })->setEnabled(!result_target(int(row)).isEmpty());
    // A row with a result uses its own folder, which can be a sub-folder. A row without one uses
    // the last run's output folder.
    const fs::path folder = row < row_results_.size() && row_results_[row] ? row_results_[row]->out_dir : last_plan_.out_dir;
    menu.addAction("Open its folder", this, [open, folder] { open(folder); });
    const fs::path report = last_plan_.out_dir / REPORT_FILE;
    std::error_code ec;
    // Whether the report exists is checked once, when the menu opens.
    menu.addAction("Open conversion_report.txt", this, [open, report] { open(report); })->setEnabled(fs::exists(report, ec));
    // The click position is in viewport coordinates, so it is mapped from the viewport to screen
    // coordinates.
    menu.exec(results->viewport()->mapToGlobal(at));
}

// Sorting is turned off while rows are added so each new item stays at the end. Every row starts
// WAITING with no result, and its stored index equals its input's index.
void App::reset_results(const std::vector<engine::RunInput>& inputs) {
    results->setSortingEnabled(false);
    results->clear();
    row_results_.assign(inputs.size(), std::nullopt);
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        auto* item = new ResultItem(results);
        item->setData(STATUS, ROW_INDEX, qulonglong(i));
        set_status(item, RowStatus::WAITING);
        item->setText(FILE, from_path(inputs[i].file.filename()));
        item->setToolTip(FILE, from_path(inputs[i].file));
    }
    results->setSortingEnabled(true);
    // Re-enabling sorting and choosing column -1 puts the table back in run order, dropping any
    // sort the user chose for the last run.
    results->sortByColumn(-1, Qt::AscendingOrder);
    retry_btn->setEnabled(false);
}

void App::show_started(std::size_t row) {
    // A row that is not in the table is ignored.
    if (QTreeWidgetItem* item = item_of(results, row)) {
        set_status(item, RowStatus::CONVERTING);
        results->scrollToItem(item);
    }
}

void App::show_result(std::size_t row, const engine::FileResult& result, bool already_done) {
    // The result is stored even when the table has no matching row, so menus and retries can still
    // use it.
    if (row < row_results_.size()) row_results_[row] = result;
    QTreeWidgetItem* item = item_of(results, row);
    if (!item) return;
    const bool sorting = results->isSortingEnabled();
    // The previous sorting state is restored at the end, after every cell is set.
    results->setSortingEnabled(false);  // a row does not jump while the user looks at it
    const RowStatus status = row_status(result);
    set_status(item, status);
    // The DXF and scale columns are filled for a converted file and for a cancelled one that kept
    // complete DXF files. Shape counts are filled for converted files only.
    const bool wrote = result.status == engine::FileStatus::CONVERTED || result.dxf_count > 0;
    if (wrote) {
        set_number(item, DXF, double(result.dxf_count), qstr(whole_number(result.dxf_count)));
        if (result.scale) set_number(item, SCALE, *result.scale, "1:" + qstr(common::general(*result.scale)));
    }
    if (result.status == engine::FileStatus::CONVERTED) {
        set_number(item, SHAPES, double(result.clean), qstr(whole_number(result.clean)));
        set_number(item, PICTURES, double(result.images), qstr(whole_number(result.images)));
        set_number(item, REVIEW, double(result.review), qstr(whole_number(result.review)));
    }
    // A time of zero or less leaves the cell empty.
    if (result.seconds > 0) set_number(item, TIME, result.seconds, time_text(result.seconds));
    const QString message = row_message(result, already_done);
    item->setText(MESSAGE, message);
    item->setToolTip(MESSAGE, message);
    results->setSortingEnabled(sorting);
}

// After a run, rows the run never reached were cancelled with it.
void App::close_open_rows() {
    for (int i = 0; i < results->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = results->topLevelItem(i);
        const QString status = item->text(STATUS);
        if (status != row_status_text(RowStatus::WAITING) && status != row_status_text(RowStatus::CONVERTING)) continue;
        set_status(item, RowStatus::CANCELLED);
        item->setText(MESSAGE, "Not converted: the run was cancelled");
    }
    // The first failure in sight: the table followed the run down to its last file.
    QTreeWidgetItem* first_failed = nullptr;
    // "First" here is the first top-level item, which follows the table's current sort order.
    for (int i = 0; i < results->topLevelItemCount() && !first_failed; ++i)
        if (results->topLevelItem(i)->text(STATUS) == row_status_text(RowStatus::FAILED)) first_failed = results->topLevelItem(i);
    if (first_failed) results->scrollToItem(first_failed);
    // Retry is enabled exactly when at least one row shows as failed.
    retry_btn->setEnabled(first_failed != nullptr);
}

// The choice goes in order. A result with exactly one .dxf output that exists opens that file. A
// result with two or more DXF files opens its folder, if that exists. Anything else opens the
// run's report when it is a regular file, or gives nothing.
QString App::result_target(int row) const {
    // A negative row or one past the stored results gives an empty target.
    if (row < 0 || std::size_t(row) >= row_results_.size()) return {};
    const auto& result = row_results_[std::size_t(row)];
    std::error_code ec;
    if (result && result->dxf_count > 0) {
        std::vector<fs::path> dxfs;
        for (const fs::path& output : result->outputs)
            if (output.extension() == ".dxf") dxfs.push_back(output);
        if (dxfs.size() == 1 && fs::is_regular_file(dxfs.front(), ec)) return from_path(dxfs.front());
        if (fs::is_directory(result->out_dir, ec)) return from_path(result->out_dir);
    }
    const fs::path report = last_plan_.out_dir / REPORT_FILE;
    return fs::is_regular_file(report, ec) ? from_path(report) : QString();
}

void App::open_result(int row) {
    const QString target = result_target(row);
    // An empty target opens nothing and shows no message.
    if (target.isEmpty()) return;
    if (!open_document(target)) open_failed(target, "the system cannot open it");
}
}  // namespace gui
