/*
 * Keeps one TestControl, built on first use; resetting assigns over it, so references from
 * Control() stay valid.
 */
#include "testcontrol.h"

TestControl& Control() {
  static TestControl control;
  return control;
}

void ResetControl() { Control() = TestControl{}; }
