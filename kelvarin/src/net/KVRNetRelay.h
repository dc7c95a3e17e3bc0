// The host's side of a game announced on the internet server: the
// announcement and its answer, the passcode flag the server shows in its
// game list, the server's word that a relayed joiner is still acknowledging
// state (NetJack), and the commands not yet run packed for a joiner that
// comes through the server (NetUPM).
//
// A game announced is hosted as before; the server connection is one more
// connection of the session, to which the host's commands (and those of the
// guests it hears directly) go like to any peer. The server relays them to
// the players that reach the game through it, and theirs to the host.
//
// Packing: the commands queued in every occupied slot, slot by slot in
// ascending order and queue order, are encoded one after another into the
// 493 data bytes of NetUPM messages; a command that would not fit starts
// the next one. The server unpacks them for the joiner and takes only
// whole commands (no sync bit, a slot, inside dataSz bytes).
#pragma once

#include <stddef.h>
#include <stdint.h>

struct KVRNet;
struct KVRNetConnection;
struct KVRNetMessage;

// Announces the hosted game to the server under two letters ('A'-'Z'): a
// connection to the server, a NetAnnounce repeated until acknowledged. An
// earlier server connection is dropped first; a null name only drops it.
// Throws 0x1 "Can only announce in host mode", 0xF0 when the name does not
// resolve or names a peer of the session.
void kvrNetAnnounceIPv4(KVRNet* net, const char* serverName, int port, char letter0, char letter1);
// The game's passcode (0 none). When the game turns from open to closed or
// back while announced, the server is told with a NetPasscodeChange.
void kvrNetPasscodeSet(KVRNet* net, uint32_t passcode);
// Queues the commands not yet run, packed into NetUPM messages for the
// joiner behind the server (joiner ID, its new slot); the number of NetUPM.
size_t kvrNetPackCommands(KVRNet* net, KVRNetConnection* to, uint32_t joinerID, uint8_t target);
// A NetJack from the server: the relayed player of the slot in its delay
// byte is still there (it acknowledges the state it receives).
void kvrNetJackReceived(KVRNet* net, KVRNetConnection* from, const KVRNetMessage* message);
// The letter the server takes: 'A'-'Z', anything else clamped into it.
char kvrNetAnnounceLetter(char c);
