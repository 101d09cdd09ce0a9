// The socket call package's end hook.
#pragma once

// Closes every socket the package opened.
void uSOCKcleanup();
