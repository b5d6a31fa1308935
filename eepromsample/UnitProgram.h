// The program block's windows, in their creation order.
#pragma once

namespace feldrin {

// Creates Form1, FormProg and FormAbout, in that order.
void CreateForms();
// Destroys them again (the program's end, or a test's).
void DestroyForms();

}  // namespace feldrin
