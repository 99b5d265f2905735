#pragma once
// How much of a picture the program may hold, decided from its header before
// any pixel is read: in memory when it fits comfortably, in a temporary file
// when it does not but the temporary folder has room, otherwise refused at
// once with a message that names the picture's size and what is missing.
#include <QString>

#include <cstdint>

namespace tessaryx {

// Bytes this process can still be given without swapping or hitting its
// limits: MemAvailable of /proc/meminfo, and less when the process's control
// group or its address-space or data limit leaves less; -1 when unknown.
// Linux overcommits: a big allocation "succeeds" and the process dies later,
// so callers compare first.
int64_t availableMemory();
// Bytes this user may still write into the temporary folder; -1 when unknown.
int64_t freeTemporarySpace();

enum class PictureStorage { Memory, Disk, Refused };

struct PictureNeeds {
    int width = 0;
    int height = 0;
    int bytesPerPixel = 4;     // of the copy the reading keeps
    bool copy = true;          // the reading keeps a copy of the picture; false: it streams through it
    int64_t heldBytes = 0;     // memory held whatever the choice: the decoder's, the rest of the work
    bool diskAllowed = false;  // the copy may go into a temporary file
};

struct StorageChoice {
    PictureStorage storage = PictureStorage::Memory;
    QString message;  // when refused: the picture's size and what is missing
};

// The one rule, with memory as availableMemory() and disk as
// freeTemporarySpace() give them. Memory fits comfortably when the copy and
// the held bytes take at most half of memory (unknown: 2 GiB); a temporary
// file when disk is allowed, keeps 64 MiB free beside the copy and
// the held bytes alone fit in memory; refused otherwise. Held bytes that do
// not fit in memory are refused whatever the disk.
StorageChoice choosePictureStorage(const PictureNeeds& needs, int64_t memory, int64_t disk);

// "15,7 ГБ", "512 МБ", "12 КБ": binary units, one decimal from a gigabyte on.
QString byteSizeText(int64_t bytes);

}  // namespace tessaryx
