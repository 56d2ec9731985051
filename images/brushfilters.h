// The brush commands that change a brush's picture in place or replace it: filters, scaling, turning,
// matrices, colour replacement, distortion, and the shadow and border brushes made from a brush's shape.
#pragma once

namespace qv {

struct vmstateinfo;

int TintBrush(vmstateinfo *vm);
int ReplaceColors(vmstateinfo *vm);
int InvertBrush(vmstateinfo *vm);
int FlipBrush(vmstateinfo *vm);
int MixBrush(vmstateinfo *vm);
int BrushToGray(vmstateinfo *vm);
int BlurBrush(vmstateinfo *vm);
int EmbossBrush(vmstateinfo *vm);
int EdgeBrush(vmstateinfo *vm);
int SharpenBrush(vmstateinfo *vm);
int SolarizeBrush(vmstateinfo *vm);
int GammaBrush(vmstateinfo *vm);
int ContrastBrush(vmstateinfo *vm);
int ModulateBrush(vmstateinfo *vm);
int SepiaToneBrush(vmstateinfo *vm);
int CharcoalBrush(vmstateinfo *vm);
int SwirlBrush(vmstateinfo *vm);
int PixelateBrush(vmstateinfo *vm);
int BrushToMonochrome(vmstateinfo *vm);
int WaterRippleBrush(vmstateinfo *vm);
int OilPaintBrush(vmstateinfo *vm);
int QuantizeBrush(vmstateinfo *vm);

int ScaleBrush(vmstateinfo *vm);
int RotateBrush(vmstateinfo *vm);
int TransformBrush(vmstateinfo *vm);
int PerspectiveDistortBrush(vmstateinfo *vm);
int ArcDistortBrush(vmstateinfo *vm);
int PolarDistortBrush(vmstateinfo *vm);
int BarrelDistortBrush(vmstateinfo *vm);
int CreateShadowBrush(vmstateinfo *vm);
int CreateBorderBrush(vmstateinfo *vm);

}  // namespace qv
