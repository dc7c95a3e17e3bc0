/*
 * Reads a playlist's text into entries of a path and a volume, and plays one entry at a time as
 * the music. kvrPlaylistInit has to run first; kvrPlaylistSetShuffle may then lay an order over
 * the entries, which kvrPlaylistPlay follows when it picks a file and opens a stream by its
 * extension. The current field is a position in that playing order, or -1 when this playlist has
 * nothing playing. Read and format errors are printed instead of being passed to the caller.
 */
#include "res/Playlist.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include "Audio.h"
#include "AudioStream.h"
#include "Directories.h"
#include "Format.h"
#include "MIDI.h"
#include "Memory.h"
#include "Options.h"
#include "Struts.h"
#include "format/TextFile.h"

// ---- [SECTION] reading ----

namespace {

constexpr char VOLUME_TAG[] = "#EXTVOL:";
// Without the terminating zero, which sizeof counts: 8 characters.
constexpr size_t VOLUME_TAG_LEN = sizeof VOLUME_TAG - 1;

// Takes an index in file order; playing positions must go through the shuffle order first.
PlaylistEntry* entryAt(KVRPlaylist* pl, size_t i) { return static_cast<PlaylistEntry*>(pl->entries.slots[i].v); }

void readLines(KVRPlaylist* pl, const char* text, size_t dirLength, const char* path) {
    // A volume line applies to all entries after it until the next one: entries before the first
    // such line play at 1.0, and those after "#EXTVOL:0.5" at 0.5.
    float volume = 1.0f;
    // An empty file has no lines (and so no entries).
    for (const char* line = *text ? text : nullptr; line; line = strNextLine(line)) {
        size_t length = (size_t)(strEndOfLine(line) - line);
        if (line[0] == '#') {
            // Other lines starting with '#' are skipped. The length is tested first so that the
            // comparison stays within the line.
            if (length < VOLUME_TAG_LEN || memcmp(line, VOLUME_TAG, VOLUME_TAG_LEN) != 0) continue;
            const char* number = line + VOLUME_TAG_LEN;
            size_t numberLength = length - VOLUME_TAG_LEN;
            TRY {
                float v = parseFloat(number, numberLength);
                // "nan" and "inf" read as numbers, but no gain is made of them.
                if (!isfinite(v)) THROW(EXC_NUMBER, "Not a finite volume: %.*s", (int)numberLength, number);
                volume = v;
            } CATCH(EXC_FORMAT) {
                // The volume is left as it was, so a malformed line does not stop the reading.
                fprintf(stderr, "Failed to parse volume: %.*s\n", (int)numberLength, number);
                exceptionPrint();
            } END_TRY
            continue;
        }
        // Room is made before the entry is allocated, so adding it needs no growth that could fail
        // and leave the entry without an owner.
        aListEnsureCapacity(&pl->entries, pl->entries.count + 1);
        // One block holds the volume and the path text behind it, so plDispose frees an entry with
        // a single call.
        size_t size = sizeof(float) + pathDownLenSz(dirLength, length);
        auto* entry = static_cast<PlaylistEntry*>(omalloc(LOC, size));
        if (!entry) THROW(EXC_OUT_OF_MEMORY, "Out of memory");
        ASlot slot;
        slot.v = entry;
        aListAdd(&pl->entries, slot);
        char* entryPath = playlistEntryPath(entry);
        memcpy(entryPath, line, length);
        entryPath[length] = 0;
        // The line was copied first because the test needs a terminated string. A relative path is
        // then rewritten to lie under the playlist's own folder.
        if (pathIsRelative(entryPath)) pathDownLen(entryPath, path, dirLength, line, length);
        entry->volume = volume;
    }
}

}  // namespace

void kvrPlaylistInit(KVRPlaylist* pl, const char* path) {
    // Not live until initialised, so a caller can tell any failure apart.
    memset(pl, 0, sizeof *pl);
    pl->disp.state = DISPOSABLE_DISPOSED;
    pl->current = -1;
    disposableInitL(LOC, &pl->disp, plDispose);
    TRY {
        aListInit(&pl->entries, 16);
    } CATCH(EXC_ANY) {
        dispose(&pl->disp);
        RETHROW();
    } END_TRY
    ptrdiff_t sep = strFindLastTypeLen(path, strlen(path), CHAR_TYPE_SEPARATOR);
    // For "music/list.m3u" this is 5, the length of "music"; a path without a separator gives 0.
    size_t dirLength = sep < 0 ? 0 : (size_t)sep;
    TRY {
        char* text = txtRead(path);
        FINALLY(0, deferredDel, text);
        readLines(pl, text, dirLength, path);
    } CATCH(EXC_IO_OR_FORMAT) {
        // The playlist stays live after this, holding whatever entries were read before the
        // failure.
        fprintf(stderr, "Failed to read playlist %s", path);
        exceptionPrint();
    } CATCH(EXC_ANY) {
        // Disposed here and only here: no finalizer of this frame disposes it too.
        dispose(&pl->disp);
    } END_TRY
}

// ---- [SECTION] order ----

void kvrPlaylistSetShuffle(KVRPlaylist* pl, bool shuffle) {
    size_t count = pl->entries.count;
    if (!shuffle) {
        // A null order means file order, so switching shuffle off needs nothing else.
        ofree(LOC, pl->order);
        pl->order = nullptr;
        return;
    }
    if (!pl->order) pl->order = static_cast<uint32_t*>(omallocL(LOC, (count ? count : 1) * sizeof(uint32_t)));
    // Starts from file order each time. The swaps below only exchange elements, so each entry
    // still appears exactly once.
    for (size_t i = 0; i < count; i++) pl->order[i] = (uint32_t)i;
    for (size_t j = 0; j < count; j++) {
        size_t k = (size_t)rand() % count;
        if (k != j) {
            uint32_t t = pl->order[j];
            pl->order[j] = pl->order[k];
            pl->order[k] = t;
        }
    }
}

// ---- [SECTION] playing ----

namespace {

// The shape shared by the MIDI, Ogg and WAV seek functions, so that one starter serves all three.
typedef void (*SeekFn)(InputStream* stream, double seconds);

void useUserDirV(void*) { kvrUseUserDir(); }

void plStartMusic(const AudioFormat* format, InputStream* stream, SeekFn seek, double seconds, float volume) {
    TRY {
        // Until musicPlay has taken the stream, a failure closes it here.
        FINALLY(EXC_ANY, inputStreamCloseV, stream);
        seek(stream, seconds);
        musicVolume(volume * kvrOptions.musicVolume);
        musicPlay(format, stream, false);
    } CATCH(EXC_TEXT) {
        // The exception ends here, so kvrPlaylistPlay returns normally with the music stopped.
        musicStop();
    } END_TRY
}

}  // namespace

void kvrPlaylistPlay(KVRPlaylist* pl, intptr_t index, double startSeconds) {
    size_t count = pl->entries.count;
    if (count == 0) return;
    // An index past the end wraps around: with 4 entries, index 4 plays position 0. The empty list
    // was turned away above, which keeps the divisor from being zero.
    size_t p = (size_t)index % count;
    // Set before the file is opened, so the position moves on even if this file cannot be played.
    pl->current = (intptr_t)p;
    PlaylistEntry* entry = entryAt(pl, pl->order ? pl->order[p] : p);
    const char* path = playlistEntryPath(entry);
    TRY {
        kvrUseApplicationDir();
        FINALLY(0, useUserDirV, nullptr);
        const char* ext = pathFileExtension(path);
        AudioFormat format{};
        InputStream stream;
        SeekFn seek;
        if (strcasecmp(ext, "mid") == 0) {
            midiWait();
            stream = midiInputFile(path, &midiConfig, false);
            format = midiFormat;
            seek = midiSeek;
        } else if (strcasecmp(ext, "ogg") == 0) {
            stream = oggInputFile(&format, path);
            seek = oggInputSeek;
        } else if (strcasecmp(ext, "wav") == 0) {
            stream = wavInputFile(&format, path);
            seek = wavInputSeek;
        } else {
            // Caught below, so an unknown extension is handled like an unreadable file.
            THROW(EXC_FORMAT, "Unsupported file extension: %s", ext);
        }
        plStartMusic(&format, &stream, seek, startSeconds, entry->volume);
    } CATCH(EXC_IO_OR_FORMAT) {
        fprintf(stderr, "Failed to play file %s\n", path);
        exceptionPrint();
        musicStop();
    } END_TRY
}

void kvrPlaylistStop(KVRPlaylist* pl) {
    musicStop();
    pl->current = -1;
}

void plDispose(Disposable* d) {
    // The cast relies on the Disposable being the first member of the playlist.
    auto* pl = reinterpret_cast<KVRPlaylist*>(d);
    // With -1, any music now playing was not started by this playlist and is left running.
    if (pl->current != -1) musicStop();
    pl->current = -1;
    // Also valid when aListInit failed, since the record was zeroed and the count is then 0.
    for (size_t i = 0; i < pl->entries.count; i++) ofree(LOC, pl->entries.slots[i].v);
    aListUninit(&pl->entries);
    pl->entries.count = 0;
    ofree(LOC, pl->order);
    pl->order = nullptr;
}
