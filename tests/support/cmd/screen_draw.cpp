// Draws a few texts through the screen manager on the terminal of standard
// output, with the terminal definition named by its argument: each at its
// place, one of them reversed, one overwritten in part, the last ending in
// the screen's bottom-right cell. Then it waits for a key, so that the
// screen can be read, and finishes the terminal.
#include <unistd.h>

#include <string>

#include "screen/screen_manager.h"
#include "screen/terminal_def.h"
#include "shell/job_reset.h"

namespace {

void draw(int row, int col, const std::string& text, int attr) {
  for (std::size_t i = 0; i < text.size(); ++i)
    SMchange(row, col + static_cast<int>(i), static_cast<unsigned char>(text[i]), attr);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  job_reset();
  if (uVDU_INIT(argv[1]) != 0) return 1;
  SM_EraseDisplay();
  draw(11, 37, "MIDDLE", kAttrReverse);
  draw(0, 0, "TOP", 0);
  draw(5, 10, "AAAA", 0);
  draw(5, 12, "BB", kAttrUnderscore);
  draw(23, 74, "BOTTOM", 0);
  SM_FlushBuffer();
  char key;
  if (read(STDIN_FILENO, &key, 1) < 0) return 1;
  SM_Finish();
  return 0;
}
