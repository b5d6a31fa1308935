/*
 * Creates the three windows with FormProg and FormAbout parented to Form1, so deleting Form1
 * destroys all three.
 */
#include "UnitProgram.h"

#include "UnitAbout.h"
#include "UnitEEPROM.h"
#include "UnitMain.h"

namespace feldrin {

void CreateForms() {
  Form1 = new TForm1;
  FormProg = new TFormProg(Form1);
  FormAbout = new TFormAbout(Form1);
}

void DestroyForms() {
  delete Form1;  // owns the other two
  Form1 = nullptr;
  FormProg = nullptr;
  FormAbout = nullptr;
}

}  // namespace feldrin
