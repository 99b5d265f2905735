/*
 * Keeps point rows in a vector with an index cursor and a state machine: Inactive until Open or
 * Append, then Browse, Edit (with a backup of the row) and Insert (for a freshly appended row).
 * The setters enter Edit through CurrentForEdit; Post keeps the change, Cancel restores the backup
 * or removes the inserted row, and moving the cursor or appending posts first. Structural signals
 * bracket every change to the vector for a model, while currentRowChanged is withheld as long as
 * the BeginUpdate counter is above zero.
 */
#include "pointtable.h"

#include <algorithm>
#include <stdexcept>

TPointTable::TPointTable(QObject* parent) : QObject(parent) {}

void TPointTable::Open()
{
    // A table already in Browse, Edit or Insert is left untouched.
    if (FState == TPointTableState::Inactive)
        FState = TPointTableState::Browse;
}

void TPointTable::Close()
{
    if (FState == TPointTableState::Inactive)
        return;
    // The reset is announced before the rows are cleared, so a listening model still sees the old
    // rows until then.
    emit aboutToReset();
    FRows.clear();
    FBackup.reset();
    FCurrent = -1;
    FState = TPointTableState::Inactive;
    emit resetDone();
    emit cursorMoved(-1);
    emit afterClose();
}

const TPointRow* TPointTable::Current() const
{
    return FCurrent < 0 ? nullptr : &FRows[static_cast<size_t>(FCurrent)];
}

void TPointTable::MoveCursor(int index, bool recordChanged)
{
    // recordChanged forces the signals even for the same index, because after a removal a
    // different row can sit at that index.
    if (index == FCurrent && !recordChanged)
        return;
    FCurrent = index;
    emit cursorMoved(index);
    if (!UpdatesSuspended())
        emit currentRowChanged(index);
}

void TPointTable::SetCurrentRow(int index)
{
    if (FRows.empty())
        return;
    // Example: with 3 rows, index 7 becomes 2 and -1 becomes 0.
    index = std::clamp(index, 0, RecordCount() - 1);
    if (index == FCurrent)
        return;
    // The pending edit is posted before the cursor leaves its row, so it is never carried over to
    // another row.
    PostPending();
    MoveCursor(index, false);
}

int TPointTable::FindByMarker(int hBitmap) const
{
    for (size_t i = 0; i < FRows.size(); ++i)
        if (FRows[i].hBitmap == hBitmap)
            return static_cast<int>(i);
    return -1;
}

void TPointTable::Append()
{
    PostPending();
    Open();
    const int row = RecordCount();
    emit aboutToAppendRow(row);
    TPointRow r;
    // FNextId only grows, and Close does not reset it, so ids stay distinct after deletes.
    r.id = FNextId++;
    FRows.push_back(r);
    FState = TPointTableState::Insert;
    emit rowAppended(row);
    MoveCursor(row, true);
}

void TPointTable::Edit()
{
    // Calling Edit in Insert does nothing, so a freshly appended row stays in Insert and Cancel
    // still removes it.
    if (FCurrent < 0 || FState != TPointTableState::Browse)
        return;
    FBackup = FRows[static_cast<size_t>(FCurrent)];
    FState = TPointTableState::Edit;
}

TPointRow& TPointTable::CurrentForEdit()
{
    if (FCurrent < 0)
        throw std::logic_error("the point table has no current row");
    // Edit does nothing while already in Edit or Insert, so the backup taken at the first change
    // survives later setters.
    Edit();
    return FRows[static_cast<size_t>(FCurrent)];
}

void TPointTable::SetNumber(int value)
{
    CurrentForEdit().Number = value;
    emit rowChanged(FCurrent);
}

void TPointTable::SetImgX(int value)
{
    CurrentForEdit().imgx = value;
    emit rowChanged(FCurrent);
    emit imgxChanged(FCurrent);
}

void TPointTable::SetImgY(int value)
{
    CurrentForEdit().imgy = value;
    emit rowChanged(FCurrent);
    emit imgyChanged(FCurrent);
}

void TPointTable::SetGeoX(std::optional<double> value)
{
    CurrentForEdit().geox = value;
    emit rowChanged(FCurrent);
}

void TPointTable::SetGeoY(std::optional<double> value)
{
    CurrentForEdit().geoy = value;
    emit rowChanged(FCurrent);
}

void TPointTable::SetHBitmap(int value)
{
    CurrentForEdit().hBitmap = value;
    emit rowChanged(FCurrent);
}

void TPointTable::Post()
{
    if (FState != TPointTableState::Edit && FState != TPointTableState::Insert)
        return;
    FBackup.reset();
    FState = TPointTableState::Browse;
    const int row = FCurrent;
    emit rowChanged(row);
    emit afterPost(row);
}

bool TPointTable::PostPending()
{
    if (FState != TPointTableState::Edit && FState != TPointTableState::Insert)
        return false;
    Post();
    return true;
}

void TPointTable::Cancel()
{
    if (FState == TPointTableState::Edit) {
        // The backup is restored and the imgx and imgy signals fire too, since the restored
        // position may differ from the edited one.
        FRows[static_cast<size_t>(FCurrent)] = *FBackup;
        FBackup.reset();
        FState = TPointTableState::Browse;
        emit rowChanged(FCurrent);
        emit imgxChanged(FCurrent);
        emit imgyChanged(FCurrent);
    } else if (FState == TPointTableState::Insert) {
        const int row = FCurrent;
        emit aboutToRemoveRow(row);
        FRows.erase(FRows.begin() + row);
        FState = TPointTableState::Browse;
        emit rowRemoved(row);
        // Example: cancelling the insert at row 2 of 3 leaves 2 rows and moves the cursor to
        // min(2, 1) = 1; an emptied table gets -1.
        MoveCursor(std::min(row, RecordCount() - 1), true);
    }
}

void TPointTable::Delete()
{
    if (FState == TPointTableState::Insert) {
        Cancel();
        return;
    }
    if (FCurrent < 0)
        return;
    // The pending edit is dropped without restoring, since the row is about to go.
    if (FState == TPointTableState::Edit) {
        FBackup.reset();
        FState = TPointTableState::Browse;
    }
    const int row = FCurrent;
    emit aboutToRemoveRow(row);
    FRows.erase(FRows.begin() + row);
    emit rowRemoved(row);
    // The cursor is on the following row (or the last one) before the reactions run.
    FCurrent = std::min(row, RecordCount() - 1);
    emit afterDelete();
    // FCurrent already holds this index, so recordChanged must be true or MoveCursor would return
    // without signalling.
    MoveCursor(std::min(row, RecordCount() - 1), true);
}

void TPointTable::EndUpdate()
{
    // An unbalanced EndUpdate is ignored, so the counter never goes below zero.
    if (FUpdateCount == 0)
        return;
    // updatesResumed fires only when the outermost Begin/End pair closes.
    if (--FUpdateCount == 0)
        emit updatesResumed();
}
