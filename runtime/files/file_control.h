// The file control table: every file open on a BASIC channel of any job of
// the installation, by inode and device, with one bit a job slot, so that an
// exclusive open keeps every other job out and a shared open is refused
// while another job holds the file exclusively.
//
// Area layout (machine byte order): a 4-byte header, then (files) FCREC
// entries, then one job map per entry of (job slots / 8 + 1) bytes; job n is
// bit (n - 1) mod 8 of byte (n - 1) / 8 of its entry's map. An entry with
// count 0 is free.
//
// Mode digit of an open (mode modulo 10): 3, 4, 5 register shared; every
// other digit registers exclusively.
//
// The layer does not attach the area: the attaching code hands it in
// (QFC_Init). Without an area every registration is granted and nothing is
// kept, as a single-user job's tables read as zeros.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>

#include "qrt/shared_area.h"

struct FcInode {
  uint32_t inode = 0;
  uint32_t device = 0;
};

// What the attaching code hands in; take gives 0 or -1, give hears whether
// the area changed.
struct FcArea {
  uint8_t* area = nullptr;  // the file control area, its header first
  int files = 0;
  int slots = 0;
  int (*take)() = nullptr;
  int (*give)(bool changed) = nullptr;
  void (*message)(const char* text) = nullptr;
};

static_assert(sizeof(FcInode) == 8);

// The layer: positions and guards from the area.
void QFC_Init(const FcArea& area, int job);
void QFC_UserNumber(int job);
// The inode list, one place a channel: the run-time's channel inode table
// (uICB of the workspace) when list is null, else the list given. count,
// when given, adds the opens of a file that the list does not show (frozen
// channels) to a count.
void QFC_Init_Ext(FcInode* list, int places, int (*count)(int so_far, uint32_t inode, uint32_t device));
int QFC_ShareFile(uint32_t inode, uint32_t device, const char* name, int channel);
int QFC_ExclusiveFile(uint32_t inode, uint32_t device, const char* name, int channel);
int QFC_ReleaseFile(uint32_t inode, uint32_t device, int channel);
void QFC_Clear();
void QFC_Finish();
int QFC_FindFile(uint32_t inode, uint32_t device);
// Dead-job clean-up: the listed jobs' bits cleared; an exclusive entry
// loses its flag only where a dead job's bit went.
void uFCclean(const int* jobs, int n);

// Entries and maps, for the readers of the table (the exclusive-failure
// log, the tests).
bool QFC_attached();
int QFC_files();
FCREC* uFCentry(int i);
bool uFCtest_bit(int i, int job);
int uFC_get_sys9(int i, int* list, int max);
// Under the guard; 0 or -1.
int uFCguard_take();
void uFCguard_give(bool changed);

// The run-time side, fed from the channel table. The channel inode table
// holds {inode, device} for every channel, set by every successful open.
void uFCshm(int channels);
// Registers the file open on channel (descriptor fd, host status st) under
// the channel's file name: 0, or -1 when the table refuses it.
int uFCshare(int channel, int fd, const struct stat& st);
int uFCexclusive(int channel, int fd, const struct stat& st);
void uFCclose(int channel);
// 1 when any job of the installation has the file of status st open (this
// job's channels alone while it runs single user).
int uFileIsOpen(const struct stat& st);
// CALL FCLEAR, and the end of the job.
void uFCclear();

// Freeze levels of the channel inode table (CHFREEZE and CHREOPEN): the
// table saved into the first free level (run-time error 9198 when none is
// left) and emptied; the level whose copy equals the table freed again.
void uFreezeICB();
void uThawICB();
int uGetFreezeCount();
// count plus the frozen places that hold the file, stopping above 1.
int uFCFreezeFileCount(int count, uint32_t inode, uint32_t device);
// The channel's inode and device as two big-endian 4-byte words.
void uFCset_inode(unsigned char* buffer, int channel);
// Appends one line to the BBLOGFILETABLE file.
void uLogFileTable(const char* text);
