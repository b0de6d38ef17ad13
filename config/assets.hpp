// The embedded front-end files.
#pragma once

namespace fairwind {

// A plain record of references to constant tables; copying it copies no table.
struct EmbeddedAssets {};

// The record filled from the compiled-in tables.
inline EmbeddedAssets embedded_assets() { return {}; }

}  // namespace fairwind
