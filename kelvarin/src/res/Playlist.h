// Music playlists: extended M3U files (UTF-8, ".m3u8") naming Ogg Vorbis,
// WAV or MIDI files, with "#EXTVOL:" lines that set the volume of the
// entries after them. A playlist plays one entry at a time through the
// engine's music interface, in file order or shuffled.
#pragma once

#include <stdint.h>

#include "Disposable.h"
#include "ds/AList.h"

// One block: the volume (gain factor), then the path, NUL-terminated.
struct PlaylistEntry {
    float volume;
};

inline char* playlistEntryPath(PlaylistEntry* e) { return reinterpret_cast<char*>(e) + sizeof(float); }

struct KVRPlaylist {
    Disposable disp;   // dispose callback plDispose
    AList entries;     // PlaylistEntry blocks, in file order
    uint32_t* order;   // shuffled entry indices, or NULL for file order
    intptr_t current;  // play position of the entry last started, -1 for none
};

// Reads the playlist at path. A missing or unreadable file leaves it with
// the entries read so far and prints "Failed to read playlist %s" and the
// exception; any other failure (memory) disposes it, once: check
// disposableIsLive. Throws only when memory runs out before the entry list
// exists (the playlist is then not live either).
void kvrPlaylistInit(KVRPlaylist* playlist, const char* path);
// true builds a new shuffled order (rand()); false returns to file order.
// current is kept, so it then names another entry.
void kvrPlaylistSetShuffle(KVRPlaylist* playlist, bool shuffle);
// Plays position index modulo the entry count from start seconds, at the
// entry's volume times the options' music volume, reading the file in the
// application directory (the user directory is the working directory again
// afterwards); nothing for an empty playlist. A file that cannot be played prints "Failed to play
// file %s" and the exception and stops the music.
void kvrPlaylistPlay(KVRPlaylist* playlist, intptr_t index, double startSeconds);
void kvrPlaylistStop(KVRPlaylist* playlist);
void plDispose(Disposable* playlist);
