// The Datrova hooks of the run-time: the entry points through which the file
// statements reach the Datrova channel layer. With BBDTV "Y" the start-up
// switches the interface on; from then on each statement offers its request
// here after the QDM hooks declined it and before its own file code.
//
// Each entry point returns 0 when it handled the request, 13004 when the
// request is not for Datrova (the interface off, the channel or logical file
// not a Datrova one), and otherwise a run-time error number for the
// statement to raise. A logical file opened here maps to a free Datrova
// channel above the program's channel range; a close unmaps every logical
// file mapped to its channel.
#pragma once

#include <cstdint>

// On: creates the layer's table and, once, the logical-file map; 0, or -1
// with the interface left off. Off: releases the table; 0.
int DTV_Init(int on);
int DTV_Open_File(int chan, const char* name, int32_t* fd);
int DTV_Close_File(int chan);
int DTV_File_Chan_Used(int chan);
int DTV_Position_File(int chan, int64_t position);
int DTV_Read_File(int chan);
int DTV_Read_File_Into_Var(int chan, char* destination, int length);
int DTV_Write_File_Prepare(int chan);
int DTV_Write_File_From_Var(int chan, const char* data, int data_length, int field_length);
int DTV_Getrec_File(int chan, int64_t* record);
int DTV_Delrec_File(int chan, int64_t record);
int DTV_Set_File_Opt(int chan, const char* option);
int DTV_Use_AltQuery(int chan, const char* name);
int DTV_Disuse_AltQuery(int chan, const char* name);
int DTV_LOpen(int n, const char* name);
int DTV_LOpen2(int n, int chan);
int DTV_LRead(int n, int64_t record, char* area, int length, int* delivered);
int DTV_LWrite(int n, int64_t record, const char* data, int length);
int DTV_Getrec(int n, int64_t* record);
int DTV_Delrec(int n, int64_t record);
// A keyed call on the channel, or with chan -1 on logical file n's channel.
int DTV_Kroutine(int operation, int chan, int n, unsigned char* key, int key_length, int64_t* record);
int DTV_Close(int n);
int DTV_LClose_All();

// The run-time error number of a Datrova or layer error number.
int mapDTV2QRTerror(int error);
// The interface off and the map forgotten (a job's start).
void dtv_hooks_reset();
