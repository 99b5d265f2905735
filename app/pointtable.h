#pragma once
// The in-memory point table mdPoints: rows in insertion order, a cursor (the
// current row), browse / edit / insert states with Post, Open / Close, and a
// counter that suspends the grid's reactions while the window walks the rows.
#include <QObject>

#include <optional>
#include <vector>

struct TPointRow {
    int id = 0;                   // auto-increment; no logic uses it
    int Number = 0;               // shown in the grid and on the marker
    int imgx = 0;                 // picture column
    int imgy = 0;                 // picture row
    std::optional<double> geox;   // longitude, degrees
    std::optional<double> geoy;   // latitude, degrees
    int hBitmap = -1;             // the marker object in the image view
};

enum class TPointTableState { Inactive, Browse, Edit, Insert };

class TPointTable : public QObject {
    Q_OBJECT
public:
    explicit TPointTable(QObject* parent = nullptr);

    // ---- open / close ----
    bool Active() const { return FState != TPointTableState::Inactive; }
    void Open();
    // Discards every row (a pending edit or insert is cancelled) and reports afterClose.
    void Close();
    TPointTableState State() const { return FState; }

    // ---- rows and cursor ----
    // Rows held, a pending insert included; 0 while closed.
    int RecordCount() const { return static_cast<int>(FRows.size()); }
    bool IsEmpty() const { return FRows.empty(); }
    const TPointRow& Row(int index) const { return FRows.at(static_cast<size_t>(index)); }
    // -1 while the table is empty.
    int CurrentRow() const { return FCurrent; }
    // The current row's values (with a pending edit); null while empty.
    const TPointRow* Current() const;
    // Moves the cursor; a pending edit or insert is posted first, as moving off a
    // row does. Out-of-range indexes are clamped.
    void SetCurrentRow(int index);
    void First() { SetCurrentRow(0); }
    void Last() { SetCurrentRow(RecordCount() - 1); }
    // Finds the row whose marker is hBitmap; -1 if none.
    int FindByMarker(int hBitmap) const;

    // ---- editing ----
    // Appends a new row (opening the table if needed); it becomes current, in insert state.
    void Append();
    // Puts the current row into editing; nothing while empty or already editing.
    void Edit();
    // The setters change the current row, putting it into editing first.
    void SetNumber(int value);
    void SetImgX(int value);
    void SetImgY(int value);
    void SetGeoX(std::optional<double> value);
    void SetGeoY(std::optional<double> value);
    void SetHBitmap(int value);
    // Stores a pending edit or insert and reports afterPost.
    void Post();
    // Drops a pending edit (old values back) or insert (row removed).
    void Cancel();
    // Posts a pending edit or insert; true if there was one.
    bool PostPending();
    // Deletes the current row (a pending insert is just cancelled), reports
    // afterDelete, and the following row (or the new last one) becomes current.
    void Delete();

    // ---- suspending the reactions ----
    void BeginUpdate() { ++FUpdateCount; }
    void EndUpdate();
    bool UpdatesSuspended() const { return FUpdateCount > 0; }

    // Suspends the reactions for its lifetime, also when an exception passes.
    class TUpdateGuard {
    public:
        explicit TUpdateGuard(TPointTable& table) : FTable(table) { FTable.BeginUpdate(); }
        ~TUpdateGuard() { FTable.EndUpdate(); }
        TUpdateGuard(const TUpdateGuard&) = delete;
        TUpdateGuard& operator=(const TUpdateGuard&) = delete;

    private:
        TPointTable& FTable;
    };

signals:
    // The window's reactions.
    void afterPost(int row);
    void afterDelete();
    void afterClose();
    void currentRowChanged(int row);   // only while the reactions are not suspended
    void imgxChanged(int row);
    void imgyChanged(int row);

    // For the grid's model: structure and values; always emitted.
    void aboutToAppendRow(int row);
    void rowAppended(int row);
    void aboutToRemoveRow(int row);
    void rowRemoved(int row);
    void aboutToReset();
    void resetDone();
    void rowChanged(int row);
    void cursorMoved(int row);         // every cursor move, also while suspended
    void updatesResumed();

private:
    TPointRow& CurrentForEdit();
    void MoveCursor(int index, bool recordChanged);

    std::vector<TPointRow> FRows;
    std::optional<TPointRow> FBackup;   // the current row before its pending edit
    int FCurrent = -1;
    int FNextId = 1;
    int FUpdateCount = 0;
    TPointTableState FState = TPointTableState::Inactive;
};
