// The About window.
#pragma once
