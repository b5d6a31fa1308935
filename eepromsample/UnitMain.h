// Feldrin's main window: the data as a hex and character grid, file commands,
// EEPROM commands, one menu item per serial port, and the about window.
#pragma once

#include <QMainWindow>
#include <cstdint>
#include <vector>

#include "UnitAgree.h"

class QAction;
class QMenu;
class QMenuBar;
class QTableView;

namespace classlib {
class TFileDialog;
class TStatusBar;
}  // namespace classlib

namespace feldrin {

class THexGridModel;

class TForm1 : public QMainWindow {
  Q_OBJECT
 public:
  explicit TForm1(QWidget* Parent = nullptr);
  ~TForm1() override;

  // Redraws the grid from Data and DataSize and sets the menu states that
  // depend on the data.
  void ShowData();

  // True while a read, write or erase runs.
  bool Busy() const { return Busy_; }

  classlib::TStatusBar* StatusBar1 = nullptr;
  QTableView* StringGrid1 = nullptr;
  THexGridModel* GridModel = nullptr;
  QMenuBar* MainMenu1 = nullptr;
  QMenu* File1 = nullptr;
  QAction* Load1 = nullptr;
  QAction* Saveas1 = nullptr;
  QAction* N1 = nullptr;
  QAction* Exit1 = nullptr;
  QMenu* EEPROM1 = nullptr;
  QAction* Read1 = nullptr;
  QAction* Write1 = nullptr;
  QAction* Erase1 = nullptr;
  QAction* N2 = nullptr;
  QAction* Verify1 = nullptr;
  QMenu* Quorvel1 = nullptr;
  QAction* Options1 = nullptr;
  classlib::TFileDialog* OpenDialog1 = nullptr;
  classlib::TFileDialog* SaveDialog1 = nullptr;

  // One item per port the library reports, in port index order.
  std::vector<QAction*> PortItems;
  std::vector<uint8_t> Data;
  int32_t DataSize = 0;

  // The handlers, public so that tests can drive them as the menu does.
  void Load1Click();
  void Saveas1Click();
  void Read1Click();
  void Write1Click();
  void Erase1Click();
  void Verify1Click(bool Checked);
  void Options1Click();
  void Exit1Click();
  void PortItemClick(QAction* Sender);

 protected:
  void closeEvent(QCloseEvent* Event) override;
  void resizeEvent(QResizeEvent* Event) override;

 private:
  void CreateDesign();
  void ConnectEvents();
  void FormCreate();
  void FormClose();
  void FormResize();

  void SetStatus(const QString& Text);
  void ReleaseData();
  // Sets every item from the connection, the data and Busy.
  void ApplyMenuStates();
  // Runs one EEPROM operation with the menu held and a close request kept
  // until it returns.
  template <typename TOperation>
  bool RunOperation(TOperation Operation);

  bool Busy_ = false;
  bool CloseWaiting_ = false;
};

extern TForm1* Form1;

}  // namespace feldrin
