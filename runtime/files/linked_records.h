// Data files of fixed-length records behind record 0, with the chain of
// deleted records: allocate (GETREC), free (DELREC), read and write by number.
#pragma once
#include <cstdint>

// Option bits.
constexpr int kRecMarker = 1;    // deleted records carry 0xEA in their first byte
constexpr int kRecFromZero = 2;  // Calbrix layout: records counted from zero
// Layout flags of QRTI_Lread/QRTI_Lwrite.
constexpr int kLayoutCalbrix = 1, kLayoutFromZero = 2;
constexpr unsigned char kDeletedMark = 0xEA;

int64_t QRTI_Getrec_LFSEx(int fd, int reclen, int calbrix_layout, int64_t start,
                          int64_t max_records, int options, int delete_check, int calbrix_mode,
                          int* code, int active_pos, int no_count);
int64_t QRTI_Getrec_LFS(int fd, int reclen, int calbrix_layout, int64_t start,
                        int64_t max_records, int options, int delete_check, int calbrix_mode,
                        int* code);
int32_t QRTI_Getrec(int fd, int reclen, int calbrix_layout, int64_t start, int64_t max_records,
                    int options, int delete_check, int calbrix_mode, int* code);
int QRTI_DelrecEx(int fd, int reclen, int calbrix_layout, int64_t start, int64_t record,
                  int delete_check, int m47_mode, int calbrix_mode, int options, int* code,
                  int active_pos, int no_count);
int QRTI_Delrec(int fd, int reclen, int calbrix_layout, int64_t start, int64_t record,
                int delete_check, int m47_mode, int calbrix_mode, int options, int* code);
int64_t QRTI_Lread(int fd, int64_t start, int reclen, int64_t record, unsigned char* buffer,
                   int n, int layout, int* short_read);
int QRTI_Lwrite(int fd, int64_t start, int reclen, int64_t record, const unsigned char* buffer,
                int n, int layout);
int GRerr(int64_t result);
