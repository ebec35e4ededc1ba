/*
 * Defines the converter interface's virtual destructor out of line, defaulted.
 */
#include "platform/office/SlideConverter.h"

SlideConverter::~SlideConverter() = default;
