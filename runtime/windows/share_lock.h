// Internal to the Windows file layer: LORD's folder on a remote drive or UNC
// path, where the folder's mutex keeps out only copies on this machine, and
// the lock file ZORLACFG.LCK that keeps out those on the others.
#pragma once

#include <string>

#include "runtime/windows/file_system.h"

// A UNC path or a drive that the system maps to a network share; with
// TakeFoldersForShares(true), every folder.
bool OnANetworkShare(const std::wstring& path);
// Tests take a local folder for a share: its lock file and notices then
// work as on one.
void TakeFoldersForShares(bool shares);
// The SysOp's line about such a folder: what the program does there.
std::string ShareNotice(const Folder& where);

// Makes the folder's lock file for the rest of the action, waiting (said
// on the bottom row, Ctrl-C quits) while another copy holds it; one left
// behind is taken over. A folder locked already in this action, under any
// name, has its lock file renewed. False with the code pending.
bool TakeShareLock(Folder& where);
// Whether the action holds a lock file, and the renewal of their times,
// which tells the other machines that the holder is still at work.
bool HoldsShareLocks();
void RenewShareLocks();
// Each lock file closed, which removes it: at the end of an action.
void GiveBackShareLocks();
