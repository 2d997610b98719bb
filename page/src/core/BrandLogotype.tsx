// The product's logotype: one image per theme, the style sheet shows the one that matches.
import { appName, logotype, logotypeDark } from './config';

export function BrandLogotype({ className, alt }: { className?: string; alt?: string }) {
  const text = alt ?? appName();
  return (
    <span className={className ? `brand-logotype ${className}` : 'brand-logotype'}>
      <img className="brand-logotype__for-light" src={logotype()} alt={text} draggable={false} />
      <img className="brand-logotype__for-dark" src={logotypeDark()} alt={text} draggable={false} />
    </span>
  );
}
