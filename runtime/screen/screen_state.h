// The screen layer's job state: one record of the values the terminal
// definition, the screen manager and the line editor keep for the job and
// that other modules read, under the system's names (bound below), with one
// reset. Module-private state stays with its module.
#pragma once

#include <cstdint>
#include <string>

constexpr int kMaxWindowNames = 120;
constexpr int kWindowNameLen = 10;

// A named window of the WINDOWS package: the name upper-cased and
// NUL-padded, the engine's handle (-1 a free entry) and the program's flags.
struct WindowEntry {
  char name[kWindowNameLen];
  int32_t handle;
  int32_t flags;
};

constexpr int kMaxMenus = 40;
constexpr int kMenuKeys = 39;
constexpr int kNoKeyValue = -12345;

// A menu of the WINDOWS package: its name and its window's, kind (0 a
// vertical list, else a horizontal bar), the counts and lengths of its
// items, the window-store block of its text (heading, items, descriptions),
// the function-key values and where it was left last.
struct MenuRecord {
  char name[kWindowNameLen];
  char window[kWindowNameLen];
  int32_t kind, nitem, item_max, desc_max, text, item_bytes, fkeys_set;
  int32_t fkey[kMenuKeys];
  int32_t saved_item, saved_first, saved_last;
};

// Bits of bbchar.
constexpr int kBbcharFkt = 1;
constexpr int kBbchar8bt = 2;

struct ScreenState {
  // line_editor
  // Line-delete echo characters.
  int ldel_c1 = 92;
  int ldel_c2 = 10;
  // Delimiter table: one bit per byte value, most significant bit first.
  uint8_t uDELIMtable[32] = {};
  // The next line read starts with the edit buffer's text (dot command .M).
  int CtrlANext = 0;
  // line_reader
  // The prompt keeps the pending pre-load: the line a syntax error
  // reported, or the line LIST showed last on the terminal.
  int keep_line = 0;
  // The function key that ended the last command line read while the
  // debugger is on (uKBfkbuf's number); 0 otherwise.
  int fkey = 0;
  // screen_manager
  // Windows are off (no window store, or output not to a terminal).
  int uNOWIN = 0;
  // terminal_def
  int uCURSOR_left = 25;
  int uCURSOR_right = 24;
  int uCURSOR_down = 26;
  int uCURSOR_up = 23;
  int uPunpend = 10;
  int uSunpend = 13;
  int EXTERN_ACTS = 0;
  int uHELPEXIT = 0;
  int uWPEXITKEY = 0;
  // 0 while a definition switch keeps the screen's contents (the hand-over
  // to the screen manager keeps them and the window layer is not started
  // again), 1 otherwise.
  int uChgTdfAndCls = 1;
  // keyboard_map
  // Raw keyboard: keys are returned as read, unmapped.
  int uRaw_kbd = 0;
  // Hot keys are returned as keys instead of being acted on.
  int Ignore_HotKey = 0;
  // char_maps
  // The console map and the printer map as pairs (from, to), and the
  // channel the printer map belongs to (-1 none).
  std::string conmap;
  std::string prtmap;
  int pchan = -1;
  // control_codes
  // The terminal's 1-based print position, shared with INPUT echo.
  int cur_posn = 1;
  // The control sequence in progress (0 none) and what it has read: the
  // column of a DLE address, the characters of an RS F P address, the digit
  // of an RS F S sequence.
  int scr_state = 0;
  int scr_col = 0;
  int scr_rsfp[4] = {};
  int scr_digit = 0;
  // Print pass-through: on (mode 1 or 2), without line-feed expansion (mode
  // 2), and the job-wide flag other layers read.
  int transparent = 0;
  int binary = 0;
  int uPrintPassThru = 0;
  // Output switches (uSEToutput): raw output, Wyse 50, 7-bit recognition,
  // "#" as the pound sign, RS F F erases to the end of the screen,
  // transparent optimisation, forced attribute output; read once set.
  int uRAWOUT = 0;
  int uWYSE50 = 0;
  int uSTRIP = 0;
  int uPOUND = 0;
  int rIR30FF = 1;
  int uBBopt_transparent = 0;
  int uForceAttr = 0;
  int output_switches_read = 0;
  // BBCHAR's words (uSETbbchar): kBbcharFkt, the function-key lead byte
  // ends input; kBbchar8bt, keys and output keep their eighth bit (uSTRIP
  // stays clear).
  int bbchar = 0;
  // The temporary raw mode of one PRINT statement: active, and what it saved.
  int tmp_raw_active = 0;
  int tmp_raw_saved_force = 0;
  int tmp_raw_saved_nowin = 0;
  int tmp_raw_saved_rawout = 0;
  int tmp_raw_saved_transparent = 0;
  // WRITE flags: the output comes from a WRITE FILE string (uInWrite), and
  // BBWRITENL: a line feed of WRITE output in pass-through gets no carriage
  // return after it.
  int uWrite = 0;
  int uIsWriteNL = 0;
  // terminal_verbs
  // BBLIMITNROW: cursor rows are clipped to the screen height.
  int uBBlimitNrow = 0;
  // The cursor kept around a host command with the graphical client,
  // 1-based.
  int save_r = 1;
  int save_c = 1;
  // window_routines
  // Windows were turned off by WOFF; windows are configured off (BBWINDOWS
  // N, or output that is not a terminal).
  int uWIN_off = 0;
  int save_uNOWIN = 0;
  // Client texts pass the terminal's character map outward and inward
  // (BBGUIMAP, or SETGUIOPT option 51).
  unsigned char process_tdf_out = 0;
  unsigned char process_tdf_in = 0;
  // The name table (entries at or above nwin unused) and the base display.
  WindowEntry window[kMaxWindowNames] = {};
  int nwin = 0;
  int base_handle = -1;
  // menus: the records in use are the first nmenu.
  MenuRecord menu[kMaxMenus] = {};
  int nmenu = 0;
  // Help requests are answered (off while a menu runs).
  int help_active_ok = 1;
  // gui_protocol: the graphical client's level and the options agreed at
  // start (see gui_protocol.h).
  unsigned char uGUI30 = 0;
  int32_t iGUIVersion = 100;
  unsigned char PSEUDO_ESC = '~';
  uint32_t iOptionsFlags = 0;
  int32_t bGlobalProtocolOptimise = 0;
  unsigned char bFastWO = 0;
  unsigned char bAlwaysUseHex = 1;
  unsigned char bGUIXTOFileTransfer = 0;
  unsigned char bUpdateCursorOnShow = 0;
  unsigned char bKeepBasepanelRecord = 0;
  int32_t uGUI_timeout_setting = -1;
  int32_t uGUI_timeout = -1;
  char szHostName[255] = "Not defined";
  char szIPAddress[255] = "?.?.?.?";
  int32_t remote_debug_first_call = 1;
  int32_t last_run_state = -1;
  // gui_mirror: the client's window handles (a sequence from 0 at each
  // start), the count of client windows shown above the base panel, whether
  // the base terminal panel was on top at the last show or hide, and the
  // next cursor read (always, with BBGUICURSORUPDATE) asks the client.
  int32_t handle_count = 0;
  int32_t iShowCount = 0;
  unsigned char bLastWasEmulator = 1;
  unsigned char bQGXUpdateCUPNextTime = 0;
  unsigned char bForceQGXCursorUpdate = 0;
};

extern ScreenState screen_state;

// Every field back to the value a new job starts with, the terminal
// definition and the keyboard map emptied.
void screen_state_reset();

// The system's names, bound to the fields.
inline int& ldel_c1 = screen_state.ldel_c1;
inline int& ldel_c2 = screen_state.ldel_c2;
inline uint8_t (&uDELIMtable)[32] = screen_state.uDELIMtable;
inline int& CtrlANext = screen_state.CtrlANext;
inline int& keep_line = screen_state.keep_line;
inline int& fkey = screen_state.fkey;
inline int& uNOWIN = screen_state.uNOWIN;
inline int& uCURSOR_left = screen_state.uCURSOR_left;
inline int& uCURSOR_right = screen_state.uCURSOR_right;
inline int& uCURSOR_down = screen_state.uCURSOR_down;
inline int& uCURSOR_up = screen_state.uCURSOR_up;
inline int& uPunpend = screen_state.uPunpend;
inline int& uSunpend = screen_state.uSunpend;
inline int& EXTERN_ACTS = screen_state.EXTERN_ACTS;
inline int& uHELPEXIT = screen_state.uHELPEXIT;
inline int& uWPEXITKEY = screen_state.uWPEXITKEY;
inline int& uChgTdfAndCls = screen_state.uChgTdfAndCls;
inline int& uRaw_kbd = screen_state.uRaw_kbd;
inline int& Ignore_HotKey = screen_state.Ignore_HotKey;
inline std::string& conmap = screen_state.conmap;
inline std::string& prtmap = screen_state.prtmap;
inline int& pchan = screen_state.pchan;
inline int& cur_posn = screen_state.cur_posn;
inline int& scr_state = screen_state.scr_state;
inline int& uPrintPassThru = screen_state.uPrintPassThru;
inline int& uRAWOUT = screen_state.uRAWOUT;
inline int& uWYSE50 = screen_state.uWYSE50;
inline int& uSTRIP = screen_state.uSTRIP;
inline int& bbchar = screen_state.bbchar;
inline int& uPOUND = screen_state.uPOUND;
inline int& rIR30FF = screen_state.rIR30FF;
inline int& uBBopt_transparent = screen_state.uBBopt_transparent;
inline int& uForceAttr = screen_state.uForceAttr;
inline int& uWrite = screen_state.uWrite;
inline int& uIsWriteNL = screen_state.uIsWriteNL;
inline int& uBBlimitNrow = screen_state.uBBlimitNrow;
inline int& uWIN_off = screen_state.uWIN_off;
inline int& save_uNOWIN = screen_state.save_uNOWIN;
inline unsigned char& process_tdf_out = screen_state.process_tdf_out;
inline unsigned char& process_tdf_in = screen_state.process_tdf_in;
inline WindowEntry (&window)[kMaxWindowNames] = screen_state.window;
inline int& nwin = screen_state.nwin;
inline int& base_handle = screen_state.base_handle;
inline MenuRecord (&menu)[kMaxMenus] = screen_state.menu;
inline int& nmenu = screen_state.nmenu;
inline unsigned char& uGUI30 = screen_state.uGUI30;
inline int32_t& iGUIVersion = screen_state.iGUIVersion;
inline unsigned char& PSEUDO_ESC = screen_state.PSEUDO_ESC;
inline uint32_t& iOptionsFlags = screen_state.iOptionsFlags;
inline int32_t& bGlobalProtocolOptimise = screen_state.bGlobalProtocolOptimise;
inline unsigned char& bFastWO = screen_state.bFastWO;
inline unsigned char& bAlwaysUseHex = screen_state.bAlwaysUseHex;
inline unsigned char& bGUIXTOFileTransfer = screen_state.bGUIXTOFileTransfer;
inline unsigned char& bUpdateCursorOnShow = screen_state.bUpdateCursorOnShow;
inline unsigned char& bKeepBasepanelRecord = screen_state.bKeepBasepanelRecord;
inline int32_t& uGUI_timeout_setting = screen_state.uGUI_timeout_setting;
inline int32_t& uGUI_timeout = screen_state.uGUI_timeout;
inline char (&szHostName)[255] = screen_state.szHostName;
inline char (&szIPAddress)[255] = screen_state.szIPAddress;
inline int32_t& handle_count = screen_state.handle_count;
inline int32_t& iShowCount = screen_state.iShowCount;
inline unsigned char& bLastWasEmulator = screen_state.bLastWasEmulator;
inline unsigned char& bQGXUpdateCUPNextTime = screen_state.bQGXUpdateCUPNextTime;
inline unsigned char& bForceQGXCursorUpdate = screen_state.bForceQGXCursorUpdate;
