#pragma once

// Pieces shared by the roads: the peers' requests to the account service,
// the camera's colours in a view, the main window's pictures.

#include "support/E2EWorld.h"

#include "Agreement.pb.h"

#include <QString>

class E2EPeer;
class LoginForm;
class MainForm;
class Road;

AccessLessonRequest lessonAccess(const E2EAccount &who, int classId);
EnterLessonV2Request lessonEntry(const E2EAccount &who, int classId, int handle);
StartLessonRequest lessonStart(const E2EAccount &teacher, int classId, int status);
ClassStudentOnWheatRequest raiseHand(const E2EAccount &who, int classId, qint64 teacherId);

// The fake camera's picture in the peer's view: its red upper and blue lower
// half (waits for the first pictures). Empty, or what is wrong.
QString cameraColoursIn(E2EPeer &peer);

// The main window on its class tab, then on its friend tab, back to classes.
void shootMainWindow(MainForm *main);

std::unique_ptr<Road> makeRoadA(const QString &variant, LoginForm *loginWindow);
std::unique_ptr<Road> makeRoadB(const QString &variant, LoginForm *loginWindow);
std::unique_ptr<Road> makeRoadEnds(const QString &variant, LoginForm *loginWindow);
// The world a road runs in (RoadEnds.cpp).
E2EWorld::Options roadWorld(const QString &road);
