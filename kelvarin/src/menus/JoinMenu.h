// The join pages: from the main menu into another player's game. The
// select page offers the internet game list or a direct address; both then
// ask for the game's passcode in a prompt, send the join request through
// the network session, follow its progress on the Join button every frame
// and hand over to the game when the session has synchronised. Failures end
// in an "Error" box on the page, which is idle again.
//
// The Join button always acts (with the prompt open it closes it); when
// joining makes no sense yet (no address, no game chosen, the prompt open)
// only its face is dimmed.
#pragma once

#include <stdint.h>

#include "gui/Button.h"
#include "gui/LinearGrid.h"
#include "menus/TextInputLabel.h"
#include "menus/TrainMenu.h"
#include "menus/Uint64Input.h"
#include "net/KVRNetLobby.h"

enum : uint32_t {
    JOIN_IDLE = 0,
    JOIN_WAITING = 1,        // the request is out
    JOIN_SYNCHRONISING = 2,  // pieces of the game state arrive
    JOIN_JOINED = 3,
};

struct JoinMenu;
typedef bool (*JoinLook)(const JoinMenu* join);

struct JoinMenu {
    TrainMenu* menu;
    uint32_t state;
    Uint64Input* passcodeInput;  // the open prompt's input, or null
    uint64_t passcode;           // 8 hexadecimal digits
    char* host;                  // direct IP: 24 bytes; internet: the lobby server's name
    uint32_t port;
    uint32_t game;               // the selected list entry, 0 none
    TextInputLabel* addressInput;  // direct IP only
    KVRNetLobby* lobby;            // internet only
    LinearGrid* gameList;          // internet only
    JoinLook joinLooksEnabled;     // the Join button's face
    char buttonText[40];
};

void joinSelectMenuInit(TrainMenu* menu);
void joinIPMenuInit(TrainMenu* menu);
void joinServerMenuInit(TrainMenu* menu);

// The Join button, by state: opens or closes the prompt, or cancels.
void joinAction(Button* button);
// Starts the join with the prompt's passcode.
void joinStart(JoinMenu* join);
// Back to idle with the current exception's message in an "Error" box.
void joinIPMenuError(JoinMenu* join);
// The page's frame: the lobby, the session, then the page itself.
void joinMenuUpdate(Component* page, GuiPoint p);
const char* joinButtonText(JoinMenu* join);
// "Waiting for response from server", or the lobby status's text.
const char* lobbyStatusText(const KVRNetLobby* lobby);
// A list entry's background: pressed, hovered, selected or plain.
uint32_t gameButtonColour(bool pressed, bool hovered, bool selected);
