// The box test window: connect, LEDs, output and input lines, default levels
// and bulk test transfers, each straight onto the box's entries.
#pragma once

#include "Gauge.h"
#include "StatusBar.h"
#include "UpDown.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <functional>

namespace boxtest {

class TForm1 : public QMainWindow {
  Q_OBJECT
 public:
  explicit TForm1(QWidget* Parent = nullptr);

  // Shown in the status bar at start and after each disconnect.
  static QString CopyrightLine();

  static constexpr int DesignClientWidth = 409;
  static constexpr int DesignClientHeight = 506;

  // Controls, with their design names.
  QWidget* Client = new QWidget(this);
  QLabel* Label3 = new QLabel(Client);

  QGroupBox* GroupBoxPort = new QGroupBox(Client);
  QComboBox* ComboBox1 = new QComboBox(GroupBoxPort);
  QPushButton* ButtonConnect = new QPushButton(GroupBoxPort);

  QGroupBox* GroupBoxLEDs = new QGroupBox(Client);
  QCheckBox* CheckBoxReady = new QCheckBox(GroupBoxLEDs);
  QCheckBox* CheckBoxWrite = new QCheckBox(GroupBoxLEDs);

  QGroupBox* GroupBoxOutputs = new QGroupBox(Client);
  QCheckBox* CheckBoxReset = new QCheckBox(GroupBoxOutputs);
  QCheckBox* CheckBoxMOSI = new QCheckBox(GroupBoxOutputs);
  QCheckBox* CheckBoxSCK = new QCheckBox(GroupBoxOutputs);
  QCheckBox* CheckBoxCS = new QCheckBox(GroupBoxOutputs);

  QGroupBox* GroupBoxInputs = new QGroupBox(Client);
  QLabel* Label1 = new QLabel(GroupBoxInputs);
  QLabel* LabelMISO = new QLabel(GroupBoxInputs);
  QLabel* Label2 = new QLabel(GroupBoxInputs);
  QLabel* LabelResetFB = new QLabel(GroupBoxInputs);
  QPushButton* ButtonLines = new QPushButton(GroupBoxInputs);

  QGroupBox* GroupBoxDefaults = new QGroupBox(Client);
  QPushButton* ButtonQueryDefault = new QPushButton(GroupBoxDefaults);
  QCheckBox* CheckBoxDefSCK = new QCheckBox(GroupBoxDefaults);
  QCheckBox* CheckBoxDefMOSI = new QCheckBox(GroupBoxDefaults);
  QCheckBox* CheckBoxDefMISO = new QCheckBox(GroupBoxDefaults);
  QCheckBox* CheckBoxDefCS = new QCheckBox(GroupBoxDefaults);
  QCheckBox* CheckBoxDefReset = new QCheckBox(GroupBoxDefaults);
  QLabel* Label4 = new QLabel(GroupBoxDefaults);
  QComboBox* ComboBoxSpeed = new QComboBox(GroupBoxDefaults);
  QCheckBox* CheckBoxReadMode = new QCheckBox(GroupBoxDefaults);
  QPushButton* ButtonSetDefaults = new QPushButton(GroupBoxDefaults);

  QGroupBox* GroupBoxTestData = new QGroupBox(Client);
  QLabel* Label5 = new QLabel(GroupBoxTestData);
  QLineEdit* Edit1 = new QLineEdit(GroupBoxTestData);
  classlib::TUpDown* UpDown1 = new classlib::TUpDown(GroupBoxTestData);
  QLabel* Label6 = new QLabel(GroupBoxTestData);
  QPushButton* ButtonWrite = new QPushButton(GroupBoxTestData);
  QPushButton* ButtonWriteRead = new QPushButton(GroupBoxTestData);
  classlib::TGauge* Gauge1 = new classlib::TGauge(GroupBoxTestData);
  QLabel* Label7 = new QLabel(GroupBoxTestData);
  QLabel* LabelVerify = new QLabel(GroupBoxTestData);

  QPushButton* ButtonClose = new QPushButton(Client);
  classlib::TStatusBar* StatusBar1 = new classlib::TStatusBar(this);

  // True while this window holds a box connection.
  bool Connected = false;

  // Handlers, with their design names.
  void FormCreate();
  void FormClose();
  void ButtonConnectClick();
  void CheckBoxReadyClick();
  void ButtonLinesClick();
  void CheckBoxResetClick();
  void ButtonQueryDefaultClick();
  void ButtonSetDefaultsClick();
  void UpDown1Click(classlib::TUpDown::TUDBtnType Button);
  void ButtonWriteClick();
  void ButtonWriteReadClick();
  void ButtonCloseClick();

 protected:
  void closeEvent(QCloseEvent* Event) override;

 private:
  void SetupControls();
  void ConnectHandlers();
  int32_t TestDataSize() const;
  // Hands N bytes to Send in chunks of at most 16, the gauge and one message-loop turn after each.
  void InChunks(int32_t N, const std::function<void(int32_t At, int32_t Count)>& Send);

  // The transfers under way: one, or more when a click meanwhile starts another.
  int Transfers_ = 0;
};

}  // namespace boxtest
