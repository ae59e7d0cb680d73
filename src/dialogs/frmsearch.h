// The Search window.
#pragma once
