#pragma once
// The server dialog (template 101): the operator's controls over one session at a time, and
// the server thread that runs beside it while a session is open.
#include <cstdint>
#include <string>

#include "engine/session/Session.h"
#include "platform/ui/Dialog.h"

const platform::DialogTemplate& ServerDialogTemplate();
intptr_t ServerDlgProc(platform::Dialog& dlg, uint32_t message, uintptr_t wparam, intptr_t lparam);

// Sends the member list to one member after another and rebuilds the player rows, until the
// stop flag is set.
void ServerThread(CSession* session);
bool ServerThreadRunning();
// Sets the stop flag and waits for the thread to end.
void StopServerThread();

// One row of the player list for member id `id`.
std::string PlayerRow(int id, const SessionMember& member, const char* peerAddress);

// Runs the dialog modally; the process exit code (0 after the dialog ended normally). *shown
// is false when the dialog could not be shown at all.
int RunServerDialog(bool* shown = nullptr);
// Quitting: the thread is joined, the session closed and the log file closed.
void ServerShutdown();
