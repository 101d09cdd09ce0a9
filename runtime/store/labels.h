// Label table: gives every "@name" label a number (from 2, never reused).
// Items lie one behind the other from the base: number u32, item length u32
// (8 + name + NUL, rounded up to 4), the NUL-ended name (empty: deleted).
// The end item holds the next free number and the length 0. The table is
// the level's LABELS table and moves when it grows.
#pragma once
#include <cstdint>

#include "store/line_table.h"

void QRT_SetMaxLabelSize(int n);
int QRT_GetLabelSize();
void QRT_SetLabelSize(int used);
int QRT_LabelUsed();
void LabelInit(unsigned char* base);
void QRT_LabelReInit();
void QRT_SetLabelAddr(unsigned char* base);
unsigned char* QRT_GetLabelAddr();

int QRT_StoreLabel(const char* name);
// The label's number; -3 no table, -2 empty name, -1 no room.
int StoreLabel(const char* name, int number);
// Name of a live label, or nullptr.
const char* QRT_GetLabel(int number);
int QRT_LabelDelete(int number);
int QRT_FindLabel(const char* name);
void LabelReOrg();

// Program file section: per live label its number, its item length L and L
// bytes (the name, a NUL and zeros), then the number -1.
int QRT_SaveLabels(SectionWriter writer);
// 0, or 14 when a label cannot be stored.
int QRT_LoadLabels(SectionReader reader);
