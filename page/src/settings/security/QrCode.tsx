// The set-up QR code as an SVG drawn from its module matrix. Dark modules on a light tile in both
// themes: authenticator apps' scanners expect that contrast, so these two fills are the picture's own
// and not theme colours.
import { useMemo } from 'react';
import { qrModules, qrPath } from './qrCode';

const QUIET_ZONE = 4;

export function QrCode({ value, label }: { value: string; label: string }) {
  const modules = useMemo(() => qrModules(value), [value]);
  const size = modules.length + QUIET_ZONE * 2;
  return (
    <svg
      className="qr-code"
      role="img"
      aria-label={label}
      viewBox={`${-QUIET_ZONE} ${-QUIET_ZONE} ${size} ${size}`}
      shapeRendering="crispEdges"
      data-modules={modules.length}
    >
      <rect x={-QUIET_ZONE} y={-QUIET_ZONE} width={size} height={size} fill="#ffffff" />
      <path d={qrPath(modules)} fill="#000000" />
    </svg>
  );
}
