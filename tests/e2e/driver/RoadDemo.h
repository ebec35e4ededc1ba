#pragma once

// The roads of the local demo world (support/DemoWorld.h):
// - demo: the teacher signs in; his own head, a friend's row and a member
//   row of the lesson show the pictures the local server serves, and the
//   service's notice pops up;
// - role-<account>: the account signs in and opens the running class
//   高等数学 and then the not yet started class Python 入门; each lesson
//   window shows the view of the account's role there.

#include <QString>

#include <memory>

class LoginForm;
class Road;

std::unique_ptr<Road> makeDemoRoad(const QString &name, LoginForm *loginWindow);
