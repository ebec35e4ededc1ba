/*
 * Makes the shared audio clock on the first call and returns that same object every time after.
 */
#include "AudioVideoFunction/DataSynchronization.h"

DataSynchronization *DataSynchronization::Instance()
{
    static DataSynchronization *instance = new DataSynchronization;
    return instance;
}
