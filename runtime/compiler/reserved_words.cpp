#include "compiler/reserved_words.h"

#include <cctype>
#include <cstring>

#include "compiler/translator_state.h"

const KeywordRow default_keywords[] = {
    {"BLOCK", 27}, {"READ", 28}, {"FILE", 29}, {"WRITE", 30}, {"CHAIN", 31},
    {"THEN", 32}, {"GOTO", 33}, {"CON", 34}, {"CLOSE", 35}, {"DATA", 36},
    {"DEF", 37}, {"DELAY", 38}, {"DELETE", 39}, {"DELREC", 40}, {"DIM", 41},
    {"END", 42}, {"ERASE", 113}, {"EXTRACT", 43}, {"FOR", 44}, {"TO", 45},
    {"STEP", 46}, {"NEXT", 47}, {"GETREC", 48}, {"GOSUB", 49}, {"RETURN", 50},
    {"IF", 51}, {"ELSE", 52}, {"INPUT", 53}, {"TINPUT", 122}, {"USING", 54},
    {"KADD", 55}, {"KDEL", 56}, {"KFIND", 57}, {"KNEXT", 58}, {"KPREV", 172},
    {"LET", 60}, {"LOCK", 61}, {"UNLOCK", 62}, {"LOPEN", 63}, {"LREAD", 64},
    {"LWRITE", 65}, {"NEW", 142}, {"BYE", 128}, {"ON", 66}, {"OFF", 175},
    {"ERR", 67}, {"INT", 90}, {"IKEY", 68}, {"OPEN", 69}, {"PACK", 70},
    {"POSITION", 71}, {"PRINT", 72}, {"REM", 73}, {"RENAME", 74}, {"RESTORE", 75},
    {"RFORM", 76}, {"SCANUNTIL", 77}, {"SCANWHILE", 78}, {"STMA", 79}, {"STOP", 80},
    {"STRPOS", 81}, {"SWAP", 82}, {"TAB", 112}, {"UNPACK", 83}, {"VALUE", 84},
    {"ABS", 85}, {"AND", 86}, {"ASC", 87}, {"EOF", 88}, {"GPOS", 89},
    {"INT", 90}, {"LEN", 91}, {"MAX", 92}, {"MIN", 93}, {"MOD", 94},
    {"OR", 95}, {"POS", 96}, {"SGN", 97}, {"SHFT", 98}, {"SQR", 99},
    {"SYS", 100}, {"VAL", 101}, {"F_VAL", 181}, {"AERM$", 102}, {"CHR$", 103},
    {"CRM$", 104}, {"ERM$", 105}, {"FILL$", 106}, {"TRUN$", 107}, {"UCM$", 108},
    {"STMC", 114},
    {"FNA", 1}, {"FNB", 2}, {"FNC", 3}, {"FND", 4}, {"FNE", 5}, {"FNF", 6},
    {"FNG", 7}, {"FNH", 8}, {"FNI", 9}, {"FNJ", 10}, {"FNK", 11}, {"FNL", 12},
    {"FNM", 13}, {"FNN", 14}, {"FNO", 15}, {"FNP", 16}, {"FNQ", 17}, {"FNR", 18},
    {"FNS", 19}, {"FNT", 20}, {"FNU", 21}, {"FNV", 22}, {"FNW", 23}, {"FNX", 24},
    {"FNY", 25}, {"FNZ", 26},
    {"NOT", 115}, {"DIR", 124}, {"QLOAD", 116}, {"QSTORE", 117}, {"QADD", 118},
    {"QSUB", 119}, {"QMUL", 120}, {"QDIV", 121}, {"REPLACE", 145}, {"LIST", 143},
    {"LISTH", 165}, {"STME", 123}, {"SAVE", 147}, {"RANDOMIZE", 125}, {"RND", 126},
    {"STMB", 178}, {"STMD", 530}, {"ENTER", 127}, {"DBCLOSE", 530}, {"DBDELETE", 530},
    {"DBGET", 530}, {"DBOPEN", 530}, {"DBREAD", 530}, {"DBREINSTATE", 530},
    {"DBRELEASE", 530}, {"DBRETRIEVE", 530}, {"DBREWRITE", 530}, {"DBSET", 530},
    {"DBSUBINDEX", 530}, {"DBWRITE", 530}, {"LOAD", 144}, {"PAGE", 530},
    {"RENUMBER", 530}, {"REPLACE", 145}, {"RUN", 146}, {"SIZE", 160}, {"UCALL", 530},
    {"$WINDOW", 129}, {"$WCLEAR", 130}, {"$WBOX", 131}, {"$WSWAP", 132},
    {"$WMOVE", 133}, {"$WDRAG", 134}, {"$HWINDOW", 135}, {"$HELP", 136}, {"$IF", 141},
    {"$GETENV", 137}, {"$PUTENV", 138}, {"$EXECUTE", 139}, {"$DO", 140},
    {"$ENTER", 148}, {"$HOT", 149}, {"$VAR", 150}, {"$V", 150}, {"$HEX", 151},
    {"$H", 151}, {"$UNI", 152}, {"$FILES", 153}, {"$F", 153}, {"$L", 183},
    {"$TRACE", 154}, {"$T", 154}, {"$BREAK", 155}, {"$B", 155}, {"$N", 156},
    {"$STACKS", 157}, {"$S", 157}, {"$G", 182}, {"$NUMERIC", 158}, {"$SORT", 159},
    {"$W", 161}, {"$P", 162}, {"$DEBUG", 163}, {"$D", 164}, {"$I", 166}, {"$E", 167},
    {"SAVEV", 168}, {"REPLACEV", 169}, {"$CALL", 170}, {"$C", 173}, {"$?", 174},
    {"$M", 176}, {"$Q", 177}, {"$FLUSHPRT", 180}, {"$SYSCALL", 530},
    {"", 0}};

const KeywordRow m47_keywords[] = {
    {"$AOSCHAN", 200}, {"$ASX", 201}, {"$M47ERR", 241}, {"$BYTEADDR", 202},
    {"$CHN", 203}, {"$CREATE", 204}, {"$DATE$", 205}, {"$DO_WHILE", 208},
    {"$DO_UNTIL", 248}, {"$END_DO", 209}, {"$GET_VALUE", 212}, {"$KPREV", 172},
    {"$MDE", 217}, {"$SET_VALUE", 225}, {"$SEX", 226}, {"$WORDADDR", 239},
    {"$XOR", 240}, {"$TURN_ON", 232}, {"$TURN_OFF", 233}, {"$VDATE", 235},
    {"$SCREEN_INIT", 221}, {"$SCREEN_LOAD", 222}, {"$SCREEN_PAINT", 223},
    {"$SCREEN_STORE", 224}, {"$PARSE", 219}, {"$FORMAT", 211}, {"$STATUS", 162},
    {"$CEO_MAIL", 530}, {"$CEO_INTERRUPT", 530}, {"$IREPLACE", 213}, {"$ISAVE", 214},
    {"$ENQUEUE", 210}, {"$DEQUEUE", 206},
    {"", 0}};

const KeywordRow calbrix_keywords[] = {
    {"FCB$", 250}, {"IASC", 251}, {"ICHR$", 252}, {"T_ERM$", 257}, {"XOR", 260},
    {"INDEX", 262}, {"SCREEN_INIT", 221}, {"SCREEN_LOAD", 222},
    {"SCREEN_PAINT", 223}, {"SCREEN_STORE", 224},
    {"", 0}};

const KeywordRow BBUX[] = {{"DO", 254}, {"WHILE", 255}, {"LOOP", 256}, {"UNTIL", 261}, {"", 0}};

namespace {

constexpr int kRows = 300;
KeywordRow rtab[kRows];
int nwords = 0;
bool built = false;

void append(const KeywordRow* table) {
  for (const KeywordRow* r = table; r->token != 0 && nwords < kRows; ++r) rtab[nwords++] = *r;
}

// Upper-cased copy of at most kWordCut characters; the length, or -1 when
// the word is longer than the cut (it can never match a row then).
int fold(const char* word, int length, char* key) {
  if (length > kWordCut) return -1;
  for (int i = 0; i < length; ++i) key[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(word[i])));
  key[length] = '\0';
  return length;
}

}  // namespace

void uRSVsort() {
  nwords = 0;
  append(default_keywords);
  if (is_CLBX) append(calbrix_keywords);
  append(m47_keywords);
  if (is_CLBX || dialect_loop_words) append(BBUX);
  for (int gap = nwords / 2; gap > 0; gap /= 2)
    for (int i = gap; i < nwords; ++i)
      for (int j = i - gap; j >= 0 && std::strcmp(rtab[j].word, rtab[j + gap].word) > 0; j -= gap) {
        KeywordRow t = rtab[j];
        rtab[j] = rtab[j + gap];
        rtab[j + gap] = t;
      }
  built = true;
}

int uRSVcount() {
  if (!built) uRSVsort();
  return nwords;
}

int uRSVDwd(const char* word, int length) {
  if (!built) uRSVsort();
  char key[kWordCut + 1];
  if (fold(word, length, key) < 0) return -1;
  int low = 0, high = nwords - 1;
  while (low <= high) {
    int mid = (low + high) / 2;
    int c = std::strcmp(rtab[mid].word, key);
    if (c == 0) return rtab[mid].token;
    if (c > 0) high = mid - 1;
    else low = mid + 1;
  }
  return -1;
}

int uM47rsvdwd(const char* word, int length, const char* source, int source_length) {
  char key[kWordCut + 1];
  if (fold(word, length, key) < 0) return 0;
  for (const KeywordRow* r = m47_keywords; r->token != 0; ++r)
    if (std::strcmp(r->word, key) == 0) return 1;
  if (std::strcmp(key, "$SORT") == 0) {
    int n = source_length < 255 ? source_length : 255;
    for (int i = 0; i < n && source[i]; ++i)
      if (source[i] == ',') return 1;
  }
  return 0;
}
