#include "run/run.h"

// Arguments are ignored: the run is the same with or without them.
int main() {
  RunDropCheck();
}
