// The one place where the layers' hooks records are filled: what a lower
// layer calls in the layers above it. Start-up calls it first of all; a test
// that builds a job calls it too.
#pragma once

void install_layer_hooks();
