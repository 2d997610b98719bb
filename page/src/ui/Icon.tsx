// An icon of the packed set, drawn in the current text colour: the SVG is a mask over a box filled
// with currentColor, so one file serves every theme and state.
import type { CSSProperties } from 'react';

export interface IconProps {
  name: string;
  className?: string;
}

export function iconUrl(name: string): string {
  return `/img/icons/${name}.svg`;
}

export function Icon({ name, className }: IconProps) {
  const style = { '--icon': `url(${iconUrl(name)})` } as CSSProperties;
  return (
    <span
      className={className ? `icon icon--${name} ${className}` : `icon icon--${name}`}
      style={style}
      aria-hidden="true"
    />
  );
}

export function Spinner({ size = 'sm', className }: { size?: 'sm' | 'md'; className?: string }) {
  return (
    <span className={`spinner spinner--${size}${className ? ` ${className}` : ''}`} role="status" aria-hidden="true" />
  );
}
